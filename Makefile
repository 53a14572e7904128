# Two commands for a fresh Debian 12 machine:
#   make run   builds the Windows deliverables (and starts the standalone program under Wine once it exists)
#   make test  builds the native, sanitizer and Windows builds and runs every test
JOBS ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 30

NATIVE = $(BUILD)/native
ASAN = $(BUILD)/asan
TSAN = $(BUILD)/tsan
WINDOWS = $(BUILD)/windows
FUZZ = $(BUILD)/fuzz

.PHONY: deps run test test-native test-asan test-tsan test-windows test-fuzz windows bench

deps:
	@./tools/install-deps.sh

windows: deps
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS) -j$(JOBS)

run: windows
	@echo "Windows deliverables:"
	@for f in $(WINDOWS)/Kestrivaune.vst3/Contents/x86_64-win/Kestrivaune.vst3 $(WINDOWS)/Kestrivaune.clap $(WINDOWS)/KestrivauneLab.exe; do \
	  if [ -f "$$f" ]; then echo "  $$f"; fi; done
	@# With a sound card the program plays through it; without one, through the null ALSA device of the
	@# build tree's HOME. Without a display it runs on a private one (tools/with-xvfb.sh).
	@if [ -f $(WINDOWS)/KestrivauneLab.exe ]; then \
	  if [ -z "$$DISPLAY" ]; then display=./tools/with-xvfb.sh; else display=; fi; \
	  if ls /dev/snd/pcmC*p >/dev/null 2>&1; then \
	    $$display env WINEPREFIX=$(CURDIR)/$(WINDOWS)/wineprefix WINEDEBUG=-all wine $(WINDOWS)/KestrivauneLab.exe; \
	  else $$display $(WINDOWS)/wine-emulator.sh $(WINDOWS)/KestrivauneLab.exe; fi; \
	  else echo "The standalone program is not built yet; the plug-ins above load in a VST 3 or CLAP host."; fi

test: deps test-native test-asan test-tsan test-windows test-fuzz

test-native:
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(NATIVE) -j$(JOBS)
	ctest --test-dir $(NATIVE) -j$(JOBS) --output-on-failure

# The long-duration holds (minutes of audio) run natively and under Wine; under
# the sanitizers they would take many minutes and cover no other code.
test-asan:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAUNE_SANITIZE=ON
	cmake --build $(ASAN) -j$(JOBS) --target all
	ctest --test-dir $(ASAN) -j$(JOBS) --output-on-failure -E 'LongHolds'

# The thread test alone, under ThreadSanitizer.
test-tsan:
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAUNE_TSAN=ON
	cmake --build $(TSAN) -j$(JOBS) --target plugin_tests
	ctest --test-dir $(TSAN) -j$(JOBS) --output-on-failure -R 'Thread'

# Windows programs that open windows or Direct2D targets need an X display: one private Xvfb for the run.
# Now and then a Wine start fails before the program runs, so a failed test runs once more; one that
# fails again is a failure.
test-windows: windows
	./tools/with-xvfb.sh ctest --test-dir $(WINDOWS) -j$(JOBS) --output-on-failure --repeat until-pass:2; status=$$?; \
	  WINEPREFIX=$(CURDIR)/$(WINDOWS)/wineprefix wineserver -k 2>/dev/null; exit $$status

# Each fuzzer for a bounded time, all at once; the corpus replays already ran as ordinary tests.
test-fuzz:
	@if [ -f fuzz/CMakeLists.txt ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAUNE_FUZZ=ON && \
	  cmake --build $(FUZZ) -j$(JOBS) --target fuzz_settings_record fuzz_state_blob fuzz_user_preset_file fuzz_preset_xml fuzz_favorites fuzz_ui_prefs && \
	  sh fuzz/run-fuzzers.sh $(CURDIR)/$(FUZZ) $(FUZZ_SECONDS); \
	fi

bench:
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(NATIVE) -j$(JOBS) --target kestrivaune_bench
	$(NATIVE)/bench/kestrivaune_bench
