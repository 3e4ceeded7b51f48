# Quillwave. Run these as the desktop user, not with sudo:
#   make run    installs what building and running needs, builds the program alone, starts it
#   make test   installs the test servers and tools too, builds everything, runs every test
#   make install / make uninstall   the program, its menu entry and icons under PREFIX
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

CCACHE := $(if $(shell command -v ccache),\
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CCACHE)
PROGRAM := $(BUILD)/src/quillwave

# Under sudo the build would belong to root, and the program would run as root, away from the
# user's session bus, sound server and keyring. Root without sudo (CI, a container) is fine, and
# so is `sudo make install` of what the user built.
ifneq ($(SUDO_USER),)
ifeq ($(shell id -u),0)
ifneq ($(filter-out install uninstall,$(or $(MAKECMDGOALS),run)),)
$(error Run "make $(or $(MAKECMDGOALS),run)" as $(SUDO_USER), without sudo: \
  it asks for sudo itself when it installs packages)
endif
endif
endif

.PHONY: run program build test test-sanitized bench install uninstall format clean

run: program
	@$(PROGRAM)

# The program alone: no test or benchmark is configured in a new build folder, and a build with
# nothing changed does no more than Ninja's check.
program: $(BUILD)/deps-run.stamp
	@[ -f $(BUILD)/build.ninja ] || \
	  $(CONFIGURE) -DQUILLWAVE_TESTS=OFF -DQUILLWAVE_BENCH=OFF >/dev/null
	@cmake --build $(BUILD) --target quillwave -j $(JOBS)

# Everything: the program, the tests and the benchmarks.
build: $(BUILD)/deps-test.stamp
	@grep -qx 'QUILLWAVE_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt 2>/dev/null && \
	 grep -qx 'QUILLWAVE_BENCH:BOOL=ON' $(BUILD)/CMakeCache.txt || \
	  $(CONFIGURE) -DQUILLWAVE_TESTS=ON -DQUILLWAVE_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@scripts/test-env ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The sanitizer builds, each in a folder of its own (build-asan, build-tsan).
test-sanitized: $(BUILD)/deps-test.stamp
	@JOBS=$(JOBS) scripts/test-sanitized

bench: build
	@scripts/test-env scripts/run-benchmarks $(BUILD)

# The packages are checked again when their lists change.
$(BUILD)/deps-run.stamp: scripts/install-deps
	@scripts/install-deps run
	@mkdir -p $(BUILD) && touch $@

$(BUILD)/deps-test.stamp: scripts/install-deps
	@scripts/install-deps test
	@mkdir -p $(BUILD) && touch $@ $(BUILD)/deps-run.stamp

# `sudo make install` copies what `make program` built as the user; it builds nothing as root.
install:
	@if [ -z "$${SUDO_USER:-}" ]; then $(MAKE) --no-print-directory program; \
	 elif [ ! -x $(PROGRAM) ]; then \
	  echo "Nothing is built: run \"make program\" as $$SUDO_USER first." >&2; exit 1; fi
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@[ -f $(BUILD)/installed-files.txt ] || \
	  { echo "No build folder: nothing known to remove." >&2; exit 1; }
	@while read -r file; do rm -f "$(DESTDIR)$(PREFIX)/$$file"; done <$(BUILD)/installed-files.txt

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.hpp')
	@cd ui && npx --no-install prettier --write --log-level warn .

clean:
	@rm -rf $(BUILD)
