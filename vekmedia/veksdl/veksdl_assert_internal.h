/* The library's assertions mark programming errors and end the process in
 * every build, release included, the same way on the device as in tests.
 * No include guard on purpose: assert.h is re-read with NDEBUG cleared. */
#ifdef NDEBUG
#undef NDEBUG
#endif
#include <assert.h>
