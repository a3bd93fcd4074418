/* SPDX-License-Identifier: Apache-2.0 */
// Under AddressSanitizer only: keeps the GL driver's modules loaded once the
// library's EGL teardown lets them go, so that what the driver still holds
// at exit is reported under the driver's own name (which the leak
// suppressions know) rather than as an unloaded, nameless module.
#pragma once

namespace vekplay {

// Call once the driver is loaded (after the first picture was drawn).
void keep_gl_driver_loaded();

}  // namespace vekplay
