# Quillwave: `make run` sets up and starts the program, `make test` sets up and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test test-sanitized bench format clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/src/quillwave

test: build
	@scripts/test-env ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The sanitizer builds, each in a folder of its own (build-asan, build-tsan).
test-sanitized: deps
	@JOBS=$(JOBS) scripts/test-sanitized

bench: build
	@scripts/test-env scripts/run-benchmarks $(BUILD)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.hpp')
	@cd ui && npx --no-install prettier --write --log-level warn .

clean:
	@rm -rf $(BUILD)
