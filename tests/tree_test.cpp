// Walking a chain of elements and switching one of them on or off.
#include <gtest/gtest.h>

#include <array>

#include "framework/tree.h"

using namespace gauge;

namespace {

// A chain like a DME indicator's: six elements, each array holding the next one and the terminator.
struct Chain {
    // Value-initialized, so every field starts at zero; each array holds the next element and then
    // a null terminator, and the sixth array is never used.
    std::array<ElementHeader, 6> elements{};
    std::array<std::array<ElementHeader*, 2>, 6> arrays{};
    Chain() {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            elements[i].draw_flags = DRAW_TRANSPARENT | DRAW_ERASE;
            // Element 5 gets no array, so its next_elements stays null and a walk from element 0
            // can take at most five steps.
            if (i + 1 < elements.size()) {
                arrays[i] = {&elements[i + 1], nullptr};
                elements[i].next_elements = arrays[i].data();
            }
        }
    }
    // A snapshot of all six draw_flags in chain order, for checking that a walk changed nothing.
    std::vector<std::uint32_t> flags() const {
        std::vector<std::uint32_t> all;
        for (const auto& element : elements) all.push_back(element.draw_flags);
        return all;
    }
};

TEST(Tree, HideReachesTheElementNStepsDownTheChain) {
    // A fresh chain for each n, so a bit hidden for one n cannot carry into the next; n 0 hides
    // the start element itself.
    for (std::uint32_t n = 0; n < 6; ++n) {
        Chain chain;
        hide_nth_element(&chain.elements[0], n, DRAW_HIDDEN);
        for (std::uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(chain.elements[i].draw_flags,
                      (i == n ? DRAW_HIDDEN : 0u) | DRAW_TRANSPARENT | DRAW_ERASE)
                << "n " << n << ", element " << i;
    }
}

TEST(Tree, WalkBeyondTheChainChangesNothing) {
    // From one past the last reachable step up to the largest 32-bit count, neither hide nor show
    // may touch any flag.
    for (std::uint32_t n : {6u, 7u, 100u, 0xFFFFFFFFu}) {
        Chain chain;
        const auto before = chain.flags();
        hide_nth_element(&chain.elements[0], n, DRAW_HIDDEN);
        show_nth_element(&chain.elements[0], n, DRAW_TRANSPARENT);
        EXPECT_EQ(chain.flags(), before) << "n " << n;
    }
    Chain chain;
    const auto before = chain.flags();
    hide_nth_element(&chain.elements[3], 3, DRAW_HIDDEN);
    EXPECT_EQ(chain.flags(), before) << "from the middle, 3 steps run past the end";
    // A null start must only return; reaching the end of the test is the check.
    hide_nth_element(nullptr, 0, DRAW_HIDDEN);
    show_nth_element(nullptr, 2, DRAW_HIDDEN);
}

TEST(Tree, WalkStopsAtAnArrayWhoseFirstEntryIsNull) {
    Chain chain;
    ElementHeader* const terminator_only[] = {nullptr};
    // Element 2 now points at an array holding only the terminator, so the chain ends there
    // although elements 3 to 5 are still linked.
    chain.elements[2].next_elements = terminator_only;
    const auto before = chain.flags();
    hide_nth_element(&chain.elements[0], 3, DRAW_HIDDEN);
    EXPECT_EQ(chain.flags(), before);
    // Two steps still land on element 2, so the cut-off array stops only steps beyond it.
    hide_nth_element(&chain.elements[0], 2, DRAW_HIDDEN);
    EXPECT_EQ(chain.elements[2].draw_flags & DRAW_HIDDEN, DRAW_HIDDEN);
}

TEST(Tree, OnlyTheFirstEntryOfEachArrayIsFollowed) {
    ElementHeader root{}, first{}, second{};
    // second sits in the array but is not its first entry, so a one-step walk must reach first and
    // leave second alone.
    ElementHeader* const followers[] = {&first, &second, nullptr};
    root.next_elements = followers;
    hide_nth_element(&root, 1, DRAW_HIDDEN);
    EXPECT_EQ(first.draw_flags, DRAW_HIDDEN);
    EXPECT_EQ(second.draw_flags, 0u);
}

TEST(Tree, HideSetsAndShowClearsOnlyTheGivenBits) {
    struct Case {
        std::uint32_t before;
        bool hide;
        std::uint32_t bits;
        std::uint32_t after;
    };
    // The cases imply DRAW_HIDDEN is 0x40000000 and DRAW_ERASE 0x2: showing on 0xFFFFFFFF clears
    // only that one bit, giving 0xBFFFFFFF.
    const Case cases[] = {
        {0x40000003, false, DRAW_HIDDEN, 0x3},        {0x3, true, DRAW_HIDDEN, 0x40000003},
        {0x40000003, true, DRAW_HIDDEN, 0x40000003},  {0x3, false, DRAW_HIDDEN, 0x3},
        {0x40000006, false, DRAW_HIDDEN, 0x6},        {0x0, true, DRAW_HIDDEN | DRAW_ERASE, 0x40000002},
        {0xFFFFFFFF, false, DRAW_HIDDEN, 0xBFFFFFFF},
    };
    for (const auto& [before, hide, bits, after] : cases) {
        ElementHeader element{.draw_flags = before};
        // Each call runs twice with the same result, so hiding a hidden element or showing a shown
        // one changes nothing.
        for (int repeat = 0; repeat < 2; ++repeat) {
            if (hide)
                hide_nth_element(&element, 0, bits);
            else
                show_nth_element(&element, 0, bits);
            EXPECT_EQ(element.draw_flags, after)
                << std::hex << before << (hide ? " hide " : " show ") << bits;
        }
    }
}

TEST(Tree, SetHiddenMovesOnlyTheHiddenBit) {
    ElementHeader element{.draw_flags = DRAW_TRANSPARENT | DRAW_BRIGHT};
    set_hidden(element, true);
    EXPECT_EQ(element.draw_flags, DRAW_TRANSPARENT | DRAW_BRIGHT | DRAW_HIDDEN);
    set_hidden(element, true);
    EXPECT_EQ(element.draw_flags, DRAW_TRANSPARENT | DRAW_BRIGHT | DRAW_HIDDEN);
    set_hidden(element, false);
    EXPECT_EQ(element.draw_flags, DRAW_TRANSPARENT | DRAW_BRIGHT);
}

}  // namespace
