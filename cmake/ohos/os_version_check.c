/* SPDX-License-Identifier: Apache-2.0 */
/* The answer to "is the device at API level >= major", which clang calls for
 * __builtin_available(ohos N, *) once the target triple carries a version:
 * the run-time query of libdeviceinfo_ndk.z.so, as the NDK's builtins make
 * it, so a module built with a minimum level needs that library and takes
 * OH_GetSdkApiVersion from it. Hidden, as every builtin is: each module
 * carries its own copy. */
int OH_GetSdkApiVersion(void);

__attribute__((visibility("hidden"))) int __isOSVersionAtLeast(unsigned major, unsigned minor, unsigned subminor)
{
    (void)minor;
    (void)subminor;
    return OH_GetSdkApiVersion() >= (int)major;
}
