#pragma once
// What the client knows about the system it runs on, fixed when the program starts. The
// release predicates guard facilities that older desktop releases lacked; every one of them
// exists on any system this client builds for, so they all answer true.

#include <bit>

class QuorSystemInfo {
public:
    // Byte orders as the system reports them: 1234 little-endian, 4321 big-endian.
    static constexpr int LittleEndianOrder = 1234;
    static constexpr int BigEndianOrder = 4321;

    static constexpr int byteOrder()
    {
        return std::endian::native == std::endian::big ? BigEndianOrder : LittleEndianOrder;
    }
    static constexpr bool isOnBigEndianMachine() { return byteOrder() == BigEndianOrder; }

    static constexpr bool isOnJaguarOrBetter() { return true; }
    static constexpr bool isOnPantherOrBetter() { return true; }
    static constexpr bool isOnTigerOrBetter() { return true; }
};
