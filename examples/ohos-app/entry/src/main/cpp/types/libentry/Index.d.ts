// SPDX-License-Identifier: Apache-2.0
// What libentry.so gives ArkTS code that imports it (import entry from
// 'libentry.so'); the XComponent loads the same library for its surface.

// Stops drawing and the sound until resume(): for the background.
export const pause: () => void;
// Goes on drawing and playing after pause().
export const resume: () => void;
