// SPDX-License-Identifier: Apache-2.0
// The application's ability: it shows the page, and pauses the native
// module's picture and sound while the application is in the background.
import UIAbility from '@ohos.app.ability.UIAbility';
import hilog from '@ohos.hilog';
import window from '@ohos.window';
import entry from 'libentry.so';

const DOMAIN = 0xFF00;
const TAG = 'vekapp';

export default class EntryAbility extends UIAbility {
  onWindowStageCreate(windowStage: window.WindowStage): void {
    windowStage.loadContent('pages/Index', (err) => {
      if (err.code) {
        hilog.error(DOMAIN, TAG, 'the page did not load: %{public}s', JSON.stringify(err));
      }
    });
  }

  onForeground(): void {
    entry.resume();
  }

  onBackground(): void {
    entry.pause();
  }
}
