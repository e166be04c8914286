// The desktop's text helpers live with the rest of the system's plumbing in
// core/os: conversions in core/os/text.h, error texts in core/os/error.h.
#pragma once

#include "core/os/error.h"
#include "core/os/text.h"
