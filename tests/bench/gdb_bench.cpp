// Cost of a debugger's breakpoints: inserting a batch of them through the gdb session, then
// removing them one by one (as gdb does on every stop and at disconnect).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "gdb/session.h"

namespace {

void insertAndRemove(benchmark::State& state) {
    emu::board::Board board;
    const auto count = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::string> inserts, removals;
    for (std::uint32_t i = 0; i < count; ++i) {
        char packet[32];
        std::snprintf(packet, sizeof packet, "Z0,%x,4", 0x0C100000 + 4 * i);
        inserts.push_back(packet);
        packet[0] = 'z';
        removals.push_back(packet);
    }
    for (auto _ : state) {
        emu::gdb::Session session(board);
        for (const auto& packet : inserts) session.handle(packet);
        for (const auto& packet : removals) session.handle(packet);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(insertAndRemove)->Arg(1000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
