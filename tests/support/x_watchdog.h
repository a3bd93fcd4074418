/* SPDX-License-Identifier: Apache-2.0 */
// The X watchdog (x_watchdog.cpp) starts itself when linked; the helpers that
// draw through X call this so that a static link pulls it in.
#pragma once

bool x_watchdog_linked();
