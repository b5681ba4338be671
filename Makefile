# Tivarda: one-command set-up, build, tests and start.
#   make        build into build/
#   make test   build, then run every test suite
#   make run    build, then start the program on the memory in $(MEMORIA)
#   make bench  build and run the benchmarks, then time each command as a new process
#               beside cat (bench/utente.sh); a quarter of an hour. BENCH_ARGS=... passes
#               options to the first, BENCH_10M=1 adds memories of 10,000,000 records
#               (about 9 GB of disk while they are timed)
#   make install    install into $(PREFIX) (through sudo when it is not writable)
#   make uninstall  remove what make install put there, and the folders it
#                   made once they are empty
#   make deb        build the Debian package build/tivarda_<version>_<arch>.deb
#   make foto       take the README's pictures of the two windows (under Xvfb), of
#               the conversation's frame under metacity and kwin_x11, and in a
#               Wayland session (weston)
#   make test-san  every test again, built with clang under AddressSanitizer and
#               UndefinedBehaviorSanitizer, in $(SAN_BUILD)/
#   make test-tsan  the suites with threads built with clang under ThreadSanitizer,
#               in $(TSAN_BUILD)/
#   make fuzz   the fuzz targets, each for $(FUZZ_SECONDI) seconds, in $(SAN_BUILD)/
# Each first installs the Debian packages the build needs, when missing.

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# Where `make run` keeps the memory, as the installed program does.
MEMORIA ?= $(HOME)/.local/share/tivarda
PREFIX ?= /usr/local

PACKAGES := cmake make g++ \
            qt6-base-dev qt6-svg-dev qt6-translations-l10n fonts-dejavu-core \
            libgtest-dev libbenchmark-dev libsimdjson-dev xvfb xdotool openbox x11-utils \
            desktop-file-utils man-db dpkg-dev lintian xdg-utils appstream \
            clang libclang-rt-14-dev util-linux python3 \
            dbus at-spi2-core python3-pyatspi locales libc-l10n libreoffice-calc-nogui \
            hyperfine time \
            weston xwayland qt6-wayland x11-xserver-utils python3-pil \
            qt6-speech-dev qt6-declarative-dev qt6-speech-speechd-plugin speech-dispatcher \
            speech-dispatcher-espeak-ng pulseaudio pulseaudio-utils sox orca
# The window managers that honour the frame hints, for the frames' test;
# without what they recommend: for KDE's that is most of a desktop
# (plasma-desktop, hundreds of packages), and the test needs none of it.
GESTORI := metacity kwin-x11 kwin-style-breeze wmctrl

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all build test run bench install uninstall deb foto deps clean build-san test-san test-tsan fuzz

all: build

deps:
	@bash dist/pacchetti.sh "$(PACKAGES)" "$(GESTORI)"

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: deps $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DTIVARDA_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench_*; do echo "== $$b"; TIVARDA_BENCH_10M=$(BENCH_10M) $$b $(BENCH_ARGS) || exit 1; done
	BENCH_10M=$(BENCH_10M) bash bench/utente.sh $(BUILD)

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "Tivarda è un programma a finestre: serve un desktop (DISPLAY non è impostato)."; exit 1; \
	fi
	mkdir -p "$(MEMORIA)"
	cd "$(MEMORIA)" && "$(abspath $(BUILD))/tivarda"

# Only a prefix this user cannot write to needs sudo.
COME_ROOT = $$(mkdir -p "$(PREFIX)" 2>/dev/null; [ -w "$(PREFIX)" ] || echo $(SUDO))

# What make install put where, kept apart from cmake's own list, which
# every install (the tests' too) rewrites; and the folders it made, the
# deepest first, which uninstall removes once they are empty.
INSTALLATI ?= $(BUILD)/installati.txt
CARTELLE ?= $(BUILD)/cartelle_installate.txt

# The folders an install into $(PREFIX) needs that do not exist yet, found
# by installing into a scratch directory first; added to those of an
# earlier install not yet removed.
install: build
	@prova=$$(mktemp -d) && trap 'rm -rf "$$prova"' EXIT && \
	DESTDIR=$$prova cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))" >/dev/null && \
	{ (cd "$$prova" && find . -mindepth 1 -type d) | sed 's|^\.||' | \
	  while IFS= read -r cartella; do [ -e "$$cartella" ] || printf '%s\n' "$$cartella"; done; \
	  cat $(CARTELLE) 2>/dev/null || true; } | sort -ru >$(CARTELLE).nuove && \
	mv $(CARTELLE).nuove $(CARTELLE)
	$(COME_ROOT) cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))"
	$(COME_ROOT) chown "$$(id -u):$$(id -g)" $(BUILD)/install_manifest.txt
	cp $(BUILD)/install_manifest.txt $(INSTALLATI)

uninstall:
	@[ -f $(INSTALLATI) ] || { echo "Nothing installed from $(BUILD)."; exit 1; }
	$(COME_ROOT) xargs -d '\n' rm -f -- <$(INSTALLATI)
	@if [ -s $(CARTELLE) ]; then \
	  echo "Removing the folders make install made, where empty"; \
	  $(COME_ROOT) sh -c 'while IFS= read -r c; do [ ! -d "$$c" ] || rmdir --ignore-fail-on-non-empty -- "$$c" || exit 1; done' <$(CARTELLE); \
	fi
	rm -f $(INSTALLATI) $(CARTELLE)

deb: build
	cd $(BUILD) && cpack -G DEB

foto: build
	bash tests/finestra_xvfb.sh $(BUILD)/tivarda $(BUILD)/cattura doc/finestra.png doc/consigli.png
	bash tests/gestori_xvfb.sh $(BUILD)/tivarda $(BUILD)/cattura doc/metacity.png doc/kwin.png
	bash tests/wayland_weston.sh $(BUILD)/tivarda doc/wayland.png doc/wayland-nativa.png

# The sanitized build, with the fuzz targets: clang, its own directory.
SAN_BUILD ?= build-san
FUZZ_SECONDI ?= 60

$(SAN_BUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIVARDA_FUZZ=ON

build-san: deps $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)

test-san: build-san
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The suites with threads under ThreadSanitizer: the reading's threads, the
# thread that makes the index, statistiche's and unisci's work in-process,
# and kvn itself (built the same way) as its suites run it: importa's and
# esporta's pieces, the threads of every command on a large memory, with
# threads refused. A race in kvn ends it with TSan's status, which fails its test.
TSAN_BUILD ?= build-tsan
TSAN_SUITES := test_analizza test_indice_vivo test_raccolta test_tabelle test_importa_guasti test_kvn_raccolta test_kvn_fili

$(TSAN_BUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIVARDA_TSAN=ON

test-tsan: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_SUITES)
	set -e; for suite in $(TSAN_SUITES); do \
	    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_BUILD)/$$suite; done

fuzz: build-san
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp bash fuzz/esegui.sh $(SAN_BUILD) $(FUZZ_SECONDI)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD)
