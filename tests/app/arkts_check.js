// SPDX-License-Identifier: Apache-2.0
// Reads an application's ArkTS (.ets), TypeScript (.ts, .d.ts) and JSON5
// files with ohos-typescript, the TypeScript that OpenHarmony's ArkTS
// compiler is built on, and prints every syntax error. What it checks is
// the language as ArkTS writes it (structs, decorators, component builders
// such as Column() { ... }), not the types of the ArkUI interfaces, whose
// declarations come with DevEco's SDK.
// Usage: node arkts_check.js TYPESCRIPT_MODULE_DIR FILE...
'use strict';
const fs = require('fs');
const path = require('path');

const [, , typescriptDir, ...files] = process.argv;
if (!typescriptDir || files.length === 0) {
  console.error('usage: node arkts_check.js TYPESCRIPT_MODULE_DIR FILE...');
  process.exit(2);
}
const ts = require(path.resolve(typescriptDir));

// The component builders the parser must know to read `Name(...) { ... }`
// as ArkTS does; the ArkTS compiler takes the same list from the SDK.
const components = [
  'Blank', 'Button', 'Column', 'Divider', 'Flex', 'ForEach', 'Grid', 'GridItem', 'If', 'Image', 'List',
  'ListItem', 'Navigation', 'Progress', 'Row', 'Scroll', 'Slider', 'Stack', 'Tabs', 'TabContent', 'Text',
  'TextInput', 'Toggle', 'Video', 'XComponent',
];
const options = {
  target: ts.ScriptTarget.ES2017,
  module: ts.ModuleKind.ESNext,
  noEmit: true,
  experimentalDecorators: true,
  ets: {
    components,
    render: { method: ['build', 'pageTransition'], decorator: ['Builder'] },
    extend: { decorator: ['Extend', 'AnimatableExtend'], components: [] },
    styles: { decorator: 'Styles', component: { name: 'Common', type: 'T', instance: 'CommonInstance' },
              property: 'stateStyles' },
    concurrent: { decorator: 'Concurrent' },
    customComponent: 'CustomComponent',
    propertyDecorators: [],
    emitDecorators: [],
    syntaxComponents: { paramsUICallback: [], attrUICallback: [] },
  },
};

let errors = 0;
function report(file, diagnostics) {
  for (const d of diagnostics) {
    const where = d.file && d.start !== undefined ? d.file.getLineAndCharacterOfPosition(d.start) : null;
    const at = where ? `${file}:${where.line + 1}:${where.character + 1}` : file;
    console.log(`${at}: ${ts.flattenDiagnosticMessageText(d.messageText, '\n')}`);
    errors++;
  }
}

const code = files.filter((f) => !/\.json5?$/.test(f));
const host = ts.createCompilerHost(options);
const program = ts.createProgram(code, options, host);
for (const file of code) {
  const source = program.getSourceFile(file);
  if (!source) {
    console.log(`${file}: not read`);
    errors++;
    continue;
  }
  report(file, program.getSyntacticDiagnostics(source));
}
for (const file of files.filter((f) => /\.json5?$/.test(f))) {
  const source = ts.parseJsonText(file, fs.readFileSync(file, 'utf8'));
  report(file, source.parseDiagnostics);
}
if (errors) {
  console.log(`${errors} error(s) in ${files.length} files`);
  process.exit(1);
}
console.log(`${files.length} files read without a syntax error`);
