// SPDX-License-Identifier: Apache-2.0
// The growable pointer array behind the native-window output's bookkeeping.
#include <gtest/gtest.h>

#include <string.h>

#include "veksdl/veksdl_container.h"

// Checks the pointer array's contract: init gives exactly the capacity asked for, grow only ever
// enlarges, a failed grow changes nothing, and clear resets the size alone. The tests write
// elements and size directly, as the array's users own that bookkeeping, and release the storage
// with free(), so it has to come from the malloc family.
TEST(VsdlArray, InitGrowsToTheCapacityAndStartsEmpty)
{
    VSDL_Array array;
    // Garbage in each field shows that init sets them all and does not take the old pointer for
    // storage.
    memset(&array, 0xA5, sizeof(array));
    ASSERT_EQ(VSDL_Array__init(&array, 32), 0);
    EXPECT_NE(array.elements, nullptr);
    EXPECT_EQ(array.capacity, 32u);
    EXPECT_EQ(array.size, 0u);
    free(array.elements);

    // A capacity of zero succeeds without allocating, so there is nothing to free here.
    ASSERT_EQ(VSDL_Array__init(&array, 0), 0);
    EXPECT_EQ(array.elements, nullptr);
    EXPECT_EQ(array.capacity, 0u);
}

TEST(VsdlArray, GrowNeverShrinksAndKeepsSizeAndContent)
{
    VSDL_Array array;
    ASSERT_EQ(VSDL_Array__init(&array, 4), 0);
    int a = 0, b = 0;
    array.elements[0] = &a;
    array.elements[1] = &b;
    array.size = 2;
    void **storage = array.elements;

    for (size_t smaller_or_equal : {size_t{0}, size_t{1}, size_t{4}}) {
        EXPECT_EQ(VSDL_Array__grow(&array, smaller_or_equal), 0);
        EXPECT_EQ(array.elements, storage);
        EXPECT_EQ(array.capacity, 4u);
    }

    ASSERT_EQ(VSDL_Array__grow(&array, 1000), 0);
    EXPECT_EQ(array.capacity, 1000u);
    EXPECT_EQ(array.size, 2u);
    EXPECT_EQ(array.elements[0], &a);
    EXPECT_EQ(array.elements[1], &b);
    // Growing may have moved the block, so the array's pointer is freed and not the one saved
    // earlier.
    free(array.elements);
}

TEST(VsdlArray, FailedGrowLeavesTheArrayAsItWas)
{
    VSDL_Array array;
    ASSERT_EQ(VSDL_Array__init(&array, 2), 0);
    void **storage = array.elements;
    // No allocator can give this many pointers; the byte count must not wrap.
    EXPECT_EQ(VSDL_Array__grow(&array, ((size_t)-1) / 2), -1);
    // The old block still belongs to the array after the failure and is freed through it.
    EXPECT_EQ(array.elements, storage);
    EXPECT_EQ(array.capacity, 2u);
    free(array.elements);
}

TEST(VsdlArray, ClearKeepsStorageAndCapacity)
{
    VSDL_Array array;
    ASSERT_EQ(VSDL_Array__init(&array, 8), 0);
    array.size = 5;
    void **storage = array.elements;
    VSDL_Array__clear(&array);
    EXPECT_EQ(array.size, 0u);
    EXPECT_EQ(array.capacity, 8u);
    EXPECT_EQ(array.elements, storage);
    free(array.elements);
}

TEST(VsdlArrayDeathTest, NullArrayIsAProgrammingError)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(VSDL_Array__init(nullptr, 1), "array");
    EXPECT_DEATH(VSDL_Array__grow(nullptr, 1), "array");
    EXPECT_DEATH(VSDL_Array__clear(nullptr), "array");
}
