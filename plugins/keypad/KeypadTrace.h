#pragma once

#include "framework/Trace.h"

// The keypad plug-in's trace part.
CPartTrace& KeypadTrace();
