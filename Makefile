# ZemServer: set-up, build, run and test.
JOBS ?= $(shell nproc)
BUILD := build
CMAKE_FLAGS ?=
CTEST_FLAGS ?= --output-on-failure --timeout 600 -j $(JOBS)

FUZZ_SECONDS ?= 60

# The ThreadSanitizer build, configured once for test-tsan and reliability.
configure-tsan = @test -f build-tsan/CMakeCache.txt || \
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DZEM_SANITIZE=thread

.PHONY: all build deps run test test-asan test-tsan bench bench-windows fuzz fuzz-build reliability package windows test-windows windows-package clean

all: build

deps:
	@scripts/deps.sh

build:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	./$(BUILD)/zemserver

test: deps build
	ctest --test-dir $(BUILD) $(CTEST_FLAGS)

test-asan: deps
	@test -f build-asan/CMakeCache.txt || cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZEM_SANITIZE=address
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir build-asan $(CTEST_FLAGS)

test-tsan: deps
	$(configure-tsan)
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --test-dir build-tsan $(CTEST_FLAGS)

bench: deps build
	@scripts/deps.sh socat openbsd-inetd gnuplot-nox
	scripts/bench.sh $(BUILD)

# Fuzzing needs clang and its sanitizer runtimes; only what the fuzz targets link is built.
fuzz-build: deps
	@scripts/deps.sh clang libclang-rt-14-dev
	@test -f build-fuzz/CMakeCache.txt || cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DZEM_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS) --target zemfuzz

fuzz: fuzz-build
	scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

# The long attacks (about ten minutes): the release build, the server tests under
# ThreadSanitizer, the fuzz targets, then scripts/reliability.py, which writes
# docs/reliability.md.
reliability: fuzz-build build
	@scripts/deps.sh python3 xvfb x11-utils xdotool libglib2.0-bin
	$(configure-tsan)
	cmake --build build-tsan -j $(JOBS) --target test_server
	scripts/reliability.py --build $(BUILD) --tsan-build build-tsan --jobs $(JOBS)

# A .deb of what `cmake --install` installs, built for /usr in a folder of its own with
# Debian's hardening flags, and checked with lintian.
BUILDFLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: deps
	@scripts/deps.sh dpkg-dev file lintian
	@test -f build-package/CMakeCache.txt || cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
	  "-DCMAKE_CXX_FLAGS=$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$$($(BUILDFLAGS) LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack
	lintian --info --pedantic --display-info --fail-on error build-package/zemserver_*.deb

# The Windows program, cross-built with MinGW-w64 into build-windows/, and its tests under
# Wine (scripts/windows-tests.sh). The toolchain and Wine are installed for these targets
# only.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine fonts-wine libwine-dev xvfb
windows:
	@scripts/deps.sh $(WINDOWS_PACKAGES)
	@test -f build-windows/CMakeCache.txt || cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows-toolchain.cmake
	cmake --build build-windows -j $(JOBS)

test-windows: windows
	scripts/windows-tests.sh build-windows $(JOBS)

# The Windows program's figures under Wine beside a naive Winsock sink, driven by the Linux
# load client (scripts/bench-windows.sh, which writes docs/benchmarks-windows.md).
bench-windows: windows build
	scripts/bench-windows.sh $(BUILD) build-windows=x64

# The Windows installer (NSIS, per user), then its test under Wine: installed silently,
# the program started from there by a client, removed without a trace.
windows-package: windows
	@scripts/deps.sh nsis
	cmake --build build-windows -j $(JOBS) --target installer
	scripts/windows-tests.sh build-windows $(JOBS) -R Installer

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz build-package build-windows
