# The two commands a newcomer needs:
#   make run    build everything and watch the slideshow in the emulator
#   make test   build everything and run every test suite
# Each installs the Debian packages it needs when they are missing (scripts/install-deps.sh).

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
EMULATOR    = $(BUILD)/emulator/runner/s3cev40-emu
IMAGE       = $(BUILD)/firmware/proyecto/proyecto.elf
RECORDING  ?= $(BUILD)/slideshow.gif
# One whole pass of the album: start-up and splash, 14 transitions, 1 s + 13 x 3 s of holds.
RUN_TIME   ?= 62

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS  ?= 3
FUZZ_TARGETS ?=

SLIDES     ?= 10000
SEED       ?= 1

.PHONY: all deps configure build test test-sanitize fuzz soak run bench bench-qemu web web-serve \
        board clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The host code (emulator, tools, tests) under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DS3CEV40_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Every fuzz target (fuzz/) built with clang's libFuzzer, AddressSanitizer and UBSan, run for
# FUZZ_SECONDS each, FUZZ_JOBS at once (FUZZ_TARGETS="photo album" runs only those). Fails on
# any crash, hang, leak or sanitizer report and names the reproducer in fuzz/reproducers/.
fuzz:
	@scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DS3CEV40_FUZZ=ON \
	    -DS3CEV40_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	scripts/fuzz.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# The whole show for SLIDES slides with random keys, buttons and bounce (seeded by SEED):
# no fault, the show always advances, every settled frame is the album's photo exactly.
soak: build
	$(BUILD)/tests/soak/s3cev40-soak --slides $(SLIDES) --seed $(SEED)

# The slideshow with the default album: a key leaves the splash screen, the console shows in
# this terminal, and the panel is recorded through one whole pass of the album.
run: build
	$(EMULATOR) --album assets/album --key 5@3 --time $(RUN_TIME) \
	    --record $(RECORDING) --fps 10 $(IMAGE)
	@echo "Recording of the panel: $(abspath $(RECORDING))"

# The board in a web page (build/web/): the emulator built again to WebAssembly with Emscripten,
# the slideshow image and the default album beside it. web-serve serves it on the loopback
# address only; open the printed address in a browser.
WEB_PORT ?= 8040
web:
	@scripts/install-deps.sh web
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS) --target web
	@echo "The page: $(abspath $(BUILD)/web)/index.html (make web-serve serves it)"

web-serve: web
	@echo "Serving $(abspath $(BUILD)/web) at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops)"
	python3 -m http.server --bind 127.0.0.1 --directory $(BUILD)/web $(WEB_PORT)

# What the real board takes, in build/board/: the firmware and the album as raw files, one
# combined image, Intel HEX and S-records, a manifest, and load.gdb (see scripts/board-load).
board: build
	scripts/board-image --elf $(IMAGE) --album $(or $(ALBUM),assets/album) --out $(BUILD)/board \
	    --emulator $(EMULATOR)

# Speed figures (Google Benchmark), each with fast-forward of waiting loops off and on and
# the translator of hot code off and on: the CPU core's workloads, the firmware (album pass,
# sw_delay_s(3), every transition), and the wall time of the firmware test suites.
bench: build
	$(BUILD)/tests/bench/cpu_bench
	$(BUILD)/tests/bench/firmware_bench
	scripts/time-firmware-suite.sh $(BUILD) $(JOBS)

# The CPU workloads of bench on QEMU's system emulator, beside our figures and the ratio
# QEMU/ours (tests/bench/qemu/bench_qemu.py --help). BENCH_CPUS=12,13 pins QEMU and ours.
BENCH_CPUS ?=
bench-qemu: build
	@scripts/install-deps.sh bench
	tests/bench/qemu/bench_qemu.py --cpu-bench $(BUILD)/tests/bench/cpu_bench \
	    $(if $(BENCH_CPUS),--cpus $(BENCH_CPUS))

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
