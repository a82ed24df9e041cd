#pragma once
// How strongly the overview paints a rule on one pixel row. A row of a big text stands for
// thousands of lines, nearly every one of them with some match: painting every row a rule touched
// in full colour turns the overview into one block. The shade follows the share of the row's
// lines the rule matched instead, against the row where it matched densest, so clusters stand out
// at any size, and a row with a single match stays visible.

namespace corvane {

// The faintest shade a row with any match gets.
inline constexpr double OVERVIEW_MIN_SHADE = 0.2;

// The opacity for a rule that matched `share` of a row's lines (0..1) where its densest row has
// `densest`. A row of one line that matched gets full colour, as on a short text.
double overview_shade(double share, double densest);

}  // namespace corvane
