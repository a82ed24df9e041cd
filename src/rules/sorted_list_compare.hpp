#pragma once
// A merge walk over two rule lists sorted by id: tells, id by id, whether a rule is only in the
// first list, only in the second, or in both. Used to find what changed between two versions of
// a tab's rules. Both lists must be sorted ascending by id (sort_by_id) without repeated ids;
// the lists must outlive the walk.

#include "rules/highlighter.hpp"

#include <cstddef>
#include <iterator>
#include <vector>

namespace corvane {

struct ListCompareStep {
    enum class Kind { OnlyInFirst, OnlyInSecond, InBoth, End };
    Kind kind = Kind::End;
    const Highlighter* first = nullptr;   // set for OnlyInFirst and InBoth
    const Highlighter* second = nullptr;  // set for OnlyInSecond and InBoth
};

class SortedListCompare {
public:
    SortedListCompare(const std::vector<Highlighter>& first, const std::vector<Highlighter>& second)
        : first_(&first), second_(&second) {}
    // The walk keeps pointers into the lists: temporaries would dangle.
    SortedListCompare(std::vector<Highlighter>&&, const std::vector<Highlighter>&) = delete;
    SortedListCompare(const std::vector<Highlighter>&, std::vector<Highlighter>&&) = delete;
    SortedListCompare(std::vector<Highlighter>&&, std::vector<Highlighter>&&) = delete;

    // The next step; End once both lists are used up, and End again on every later call.
    ListCompareStep next() {
        const bool have_first = i_ < first_->size();
        const bool have_second = j_ < second_->size();
        if (have_first && have_second) {
            const Highlighter& a = (*first_)[i_];
            const Highlighter& b = (*second_)[j_];
            if (a.id < b.id) return only_first();
            if (b.id < a.id) return only_second();
            ++i_;
            ++j_;
            return {ListCompareStep::Kind::InBoth, &a, &b};
        }
        if (have_first) return only_first();
        if (have_second) return only_second();
        return {};
    }

    // Range over the steps before End: for (const ListCompareStep& step : SortedListCompare(a, b)).
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ListCompareStep;
        using difference_type = std::ptrdiff_t;
        using pointer = const ListCompareStep*;
        using reference = const ListCompareStep&;

        iterator() = default;
        explicit iterator(SortedListCompare* walk) : walk_(walk), step_(walk->next()) {}
        reference operator*() const { return step_; }
        pointer operator->() const { return &step_; }
        iterator& operator++() {
            step_ = walk_->next();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& other) const { return at_end() == other.at_end(); }

    private:
        bool at_end() const { return walk_ == nullptr || step_.kind == ListCompareStep::Kind::End; }
        SortedListCompare* walk_ = nullptr;
        ListCompareStep step_;
    };

    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    ListCompareStep only_first() { return {ListCompareStep::Kind::OnlyInFirst, &(*first_)[i_++], nullptr}; }
    ListCompareStep only_second() { return {ListCompareStep::Kind::OnlyInSecond, nullptr, &(*second_)[j_++]}; }

    const std::vector<Highlighter>* first_;
    const std::vector<Highlighter>* second_;
    std::size_t i_ = 0;
    std::size_t j_ = 0;
};

}  // namespace corvane
