#pragma once
// Precompiled header of the UI target. The C header of GtkSourceView must come before the
// C++ one, or every translation unit prints a screen of #warnings.
#include <gtksourceview/gtksource.h>
#include <gtkmm.h>
#include <gtksourceviewmm.h>
