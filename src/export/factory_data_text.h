#pragma once
// The factory data text file (.ftc): a receiver's factory default data block, read back
// over the serial line, written as a commented, column-aligned DOS text listing of its
// antenna, satellite, transponder and program tables.
//
// The block is little-endian and begins with the magic "evileyes". Its counts and
// indexes come from the receiver and are not trusted:
//  - a negative count counts as 0;
//  - each table writes at most as many rows as fit both in its own region of the block
//    (satellites 32..2592, transponders 2592..16384, antennas 16384..17152, programs from
//    17408 on) and in the bytes actually given; rows that do not fit are left out;
//  - a block shorter than its 32-byte header writes the file banner only;
//  - a transponder whose satellite index names no written satellite is not listed;
//    tp_index counts only transponders that are written.
// Rows are written for variant 2 (the "DMTP" layout) only; every other variant gets the
// plain layout's banners and no rows. Codes without a text (FEC 6 and 7, antenna type 3)
// are written as their number. Names are read up to their zero byte or the end of their
// field. Every line ends with CR LF, written explicitly.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace VelmarToolSet {

// The 8 bytes that begin every factory data block (no terminating zero).
constexpr char kFactoryDataMagic[8] = {'e', 'v', 'i', 'l', 'e', 'y', 'e', 's'};

// True when the first `count` bytes begin with the magic, i.e. when the text file gets
// its tables.
bool IsFactoryDataBlock(const uint8_t* bytes, size_t count);

// 0 when the text was written; 1 when the block does not begin with the magic, in
// which case nothing at all is written. Write errors of the stream are ignored.
int WriteFactoryDataText(std::ostream& out, const uint8_t* block, size_t blockSize);
int WriteFactoryDataText(std::ostream& out, const std::vector<uint8_t>& block);

}  // namespace VelmarToolSet
