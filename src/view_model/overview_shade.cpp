#include "view_model/overview_shade.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

double overview_shade(double share, double densest) {
    if (share <= 0 || densest <= 0) return 0;
    // The square root lifts rows of middling density, which a linear scale leaves near the floor.
    const double relative = std::sqrt(std::min(share / densest, 1.0));
    return OVERVIEW_MIN_SHADE + (1 - OVERVIEW_MIN_SHADE) * relative;
}

}  // namespace corvane
