#pragma once
// Precompiled header of the UI target.
#include <gtkmm.h>
