// SPDX-License-Identifier: Apache-2.0
// The page: an XComponent whose surface the native module libentry.so
// (cpp/napi_init.cpp) draws on through libveksdl. The surface's callbacks
// start and stop the drawing and the sound; the ability pauses them in the
// background.
@Entry
@Component
struct Index {
  build() {
    Column() {
      XComponent({ id: 'vekapp', type: XComponentType.SURFACE, libraryname: 'entry' })
        .width('100%')
        .height('100%')
    }
    .width('100%')
    .height('100%')
  }
}
