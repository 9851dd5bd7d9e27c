#pragma once
// What one read-back worker fills: its own buffer, record and state flag. Held by
// shared pointer so its address stays fixed and it lives as long as the worker needs
// it, whatever the window does with its lists meanwhile.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "upgrade_data/rs232_header.h"

namespace VelmarToolSet {

constexpr size_t kReadBufferSize = 2097152;

enum class ReadKind : int { Programs = 0, FactoryDefault = 1 };

struct ReadBackJob {
    ReadKind kind = ReadKind::Programs;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadBufferSize);
    Rs232Header record{false};
    // 0 reading, 1 cancel asked, 2 cancelled by the worker.
    std::atomic<uint8_t> state{0};
    // Status texts for the line's status cell, handed over in order with the events
    // (called on the worker thread; must not block).
    std::function<void(int lineIndex, const std::string& status)> onStatus;
};

}  // namespace VelmarToolSet
