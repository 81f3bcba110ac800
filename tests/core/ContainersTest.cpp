// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/ConcurrentArray.h"
#include "core/QDConcurrentDictionary.h"

using namespace velorin;

// Pins how the array and the dictionary, both meant to be shared between threads, answer at their
// edges. For a missing element some array methods return nothing and others throw, while the
// dictionary returns nothing or leaves the call without effect. One test lets two threads append
// at once to show that no element is lost.
TEST(ConcurrentArray, IndexOperations) {
    ConcurrentArray<int> array({10, 20, 30, 40});
    EXPECT_EQ(array.elementAt(-1), std::nullopt);
    EXPECT_EQ(array.elementAt(4), std::nullopt);
    EXPECT_EQ(array.elementAt(3), 40);
    EXPECT_EQ(array[1], 20);
    EXPECT_THROW(array[4], std::out_of_range);

    // Without 10 the array is {20, 30, 40}; index 1 is then 30, which leaves {20, 40}. Then 20 + 1
    // = 21 and 40 * 2 = 80.
    EXPECT_EQ(array.removeFirst(), 10);
    EXPECT_EQ(array.removeAt(1), 30);
    array.updateAt(0, [](const int& v) { return v + 1; });
    array.modify(1, [](int& v) { v *= 2; });
    EXPECT_EQ(array.elements(), (std::vector<int>{21, 80}));
    // {21, 80} becomes {5, 80}, then {5, 80, 6}, and dropping the first two leaves {6}.
    array.assign(0, 5);
    array.append(6);
    array.removeFirstCount(2);
    EXPECT_EQ(array.elements(), (std::vector<int>{6}));
    array.removeAll(true);
    EXPECT_EQ(array.count(), 0u);
    EXPECT_THROW(array.removeFirst(), std::out_of_range);
}

TEST(ConcurrentArray, ConcurrentAppendsAllLand) {
    ConcurrentArray<std::shared_ptr<int>> array;
    auto appendMany = [&] {
        for (int i = 0; i < 1000; ++i) array.append(std::make_shared<int>(i));
    };
    std::thread a(appendMany), b(appendMany);
    a.join();
    b.join();
    EXPECT_EQ(array.count(), 2000u);
}

TEST(QDConcurrentDictionary, SetGetRemoveAndSnapshots) {
    QDConcurrentDictionary<std::string, std::shared_ptr<int>> dictionary;
    dictionary.set(std::make_shared<int>(1), "a");
    // keys() hands out a copy, so the "b" added afterwards does not appear in it.
    auto keysBefore = dictionary.keys();
    dictionary.set(std::make_shared<int>(2), "b");
    EXPECT_EQ(keysBefore, (std::vector<std::string>{"a"}));
    EXPECT_EQ(dictionary.values().size(), 2u);
    EXPECT_TRUE(dictionary.contains("b"));
    EXPECT_EQ(*dictionary.get("b").value(), 2);
    EXPECT_EQ(dictionary.get("z"), std::nullopt);
    EXPECT_EQ(*dictionary.removeValue("a").value(), 1);
    EXPECT_EQ(dictionary.removeValue("a"), std::nullopt);
}

TEST(QDConcurrentDictionary, UpdateAndSubscriptSetWithNothing) {
    QDConcurrentDictionary<std::string, int> dictionary;
    bool called = false;
    // For an absent key the function is not called and no entry is made.
    dictionary.update("absent", [&](const int& v) {
        called = true;
        return v;
    });
    EXPECT_FALSE(called);
    EXPECT_FALSE(dictionary.contains("absent"));

    dictionary.assign("absent", std::nullopt);
    EXPECT_TRUE(dictionary.keys().empty());
    dictionary.assign("k", 3);
    dictionary.update("k", [](const int& v) { return v * 10; });
    // 3 * 10 = 30, then + 1 = 31. modify passes an optional, unlike update, which passes the plain
    // value.
    dictionary.modify("k", [](std::optional<int>& v) { *v += 1; });
    EXPECT_EQ(dictionary.get("k"), 31);
    // Assigning nothing removes an existing entry; for the absent key above it did nothing.
    dictionary.assign("k", std::nullopt);
    EXPECT_FALSE(dictionary.contains("k"));
}
