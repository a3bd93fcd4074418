// The page of the sample application: an XComponent whose surface the
// native module libentry.so (cpp/napi_init.cpp) draws on through libveksdl.
// Copy it into an application's entry/src/main/ets/pages/.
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
