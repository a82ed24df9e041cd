/*
 * Makes each tab id a random UUID from a per-thread generator.
 */
#include "model/ui_message.hpp"

#include <boost/uuid/random_generator.hpp>

namespace corvane {

TabId new_tab_id() {
    thread_local boost::uuids::random_generator gen;
    return gen();
}

}  // namespace corvane
