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
# ThreadSanitizer, the fuzz targets, the Windows programs (run under Wine by the Windows
# attacks), then scripts/reliability.py, which writes docs/reliability.md.
reliability: fuzz-build build windows
	@scripts/deps.sh python3 xvfb x11-utils xdotool libglib2.0-bin iproute2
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

# The Windows program, cross-built with MinGW-w64 for both of the platform's architectures:
# x86_64 into build-windows/ and 32-bit x86 (i686) into build-windows-i686/, each with its
# tests under Wine (scripts/windows-tests.sh; the 32-bit ones through WoW64 in a 64-bit
# prefix). The toolchains and Wine are installed for these targets only; wine32 comes from
# dpkg's i386 architecture, which scripts/deps.sh adds.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools wine64 wine wine32:i386 \
  fonts-wine libwine-dev xvfb
WINDOWS_ARCHS := x86_64 i686
windows-build-x86_64 := build-windows
windows-build-i686 := build-windows-i686
windows-toolchain-x86_64 := cmake/windows-toolchain.cmake
windows-toolchain-i686 := cmake/windows-i686-toolchain.cmake
.PHONY: windows-deps windows-nsis $(WINDOWS_ARCHS:%=windows-%) $(WINDOWS_ARCHS:%=test-windows-%) $(WINDOWS_ARCHS:%=windows-package-%)

windows-deps:
	@scripts/deps.sh $(WINDOWS_PACKAGES)

windows: $(WINDOWS_ARCHS:%=windows-%)

# A build takes JOBS of its own, also under the two suites' parallel make below.
$(WINDOWS_ARCHS:%=windows-%): windows-%: windows-deps
	@test -f $(windows-build-$*)/CMakeCache.txt || cmake -S . -B $(windows-build-$*) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(windows-toolchain-$*)
	MAKEFLAGS= cmake --build $(windows-build-$*) -j $(JOBS)

# Both suites at once, each in its own prefix with its own wineserver; each suite's output
# is shown whole when it ends.
test-windows: windows
	@$(MAKE) --no-print-directory -j 2 --output-sync=target $(WINDOWS_ARCHS:%=test-windows-%)

$(WINDOWS_ARCHS:%=test-windows-%): test-windows-%: windows-%
	scripts/windows-tests.sh $(windows-build-$*) $(JOBS)

# The Windows program's figures under Wine beside a naive Winsock sink, for both
# architectures, driven by the Linux load client (scripts/bench-windows.sh, which writes
# docs/benchmarks-windows.md).
bench-windows: windows build
	@scripts/deps.sh iproute2
	scripts/bench-windows.sh $(BUILD) build-windows=x64 build-windows-i686=x86

# The Windows installers (NSIS, per user), one per architecture, then their tests under
# Wine: installed silently, the program started from there by a client, removed without a
# trace.
windows-package: windows windows-nsis
	@$(MAKE) --no-print-directory -j 2 --output-sync=target $(WINDOWS_ARCHS:%=windows-package-%)

# After the other set-up, never beside it: one package installation at a time.
windows-nsis: windows-deps
	@scripts/deps.sh nsis

$(WINDOWS_ARCHS:%=windows-package-%): windows-package-%: windows-% windows-nsis
	MAKEFLAGS= cmake --build $(windows-build-$*) -j $(JOBS) --target installer
	scripts/windows-tests.sh $(windows-build-$*) $(JOBS) -R Installer

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz build-package $(foreach arch,$(WINDOWS_ARCHS),$(windows-build-$(arch)))
