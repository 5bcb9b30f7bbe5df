#!/usr/bin/env bash
# The shipped catalogue's UART, SPI and I2C decoders beside sigrok-cli, on the
# same 20 M-sample captures: script_catalogue_bench decodes them through the
# server's decoder run and writes the samples and its bytes; sigrok-cli
# (installed by hand, for this comparison only) decodes the same samples;
# both must give the same bytes. A second build (with its scripts in
# QUARVEL_BENCH_BASE_CATALOGUE_DIR, if they differ) is timed beside the first
# in the same run. QUARVEL_BENCH_SAMPLES sets the captures' length (both builds
# must know it). Usage: bench/catalogue_vs_sigrok.sh [build-release [base-build]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
base=${2:-}
command -v sigrok-cli >/dev/null || { echo "sigrok-cli is not installed (apt-get install sigrok-cli)"; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
QUARVEL_BENCH_SIGNALS_DIR=$dir taskset -c 2 "$build/bench/script_catalogue_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
if [ -n "$base" ]; then
  echo "base ($base):"
  QUARVEL_BENCH_CATALOGUE_DIR=${QUARVEL_BENCH_BASE_CATALOGUE_DIR:-} taskset -c 2 "$base/bench/script_catalogue_bench" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
fi

seconds() {  # the wall time of a command, its output to the file $1
  local out=$1; shift
  local t0 t1
  t0=$(date +%s.%N)
  taskset -c 2 "$@" >"$out"
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
bytes_of() { sed -n 's/^[^:]*: *\([0-9A-Fa-f]\{2\}\)$/\1/p' "$1" | tr 'A-F' 'a-f'; }

t=$(seconds "$dir/sr_uart.txt" sigrok-cli -I binary:numchannels=1:samplerate=16000000 -i "$dir/uart.bin" \
  -P uart:rx=0:baudrate=1000000 -A uart=rx-data)
bytes_of "$dir/sr_uart.txt" >"$dir/sr_uart.bytes"
echo "sigrok-cli UART: ${t}s, $(wc -l <"$dir/sr_uart.bytes") bytes"
cmp -s "$dir/sr_uart.bytes" "$dir/uart_ch0.bytes" && echo "UART: same bytes" || { echo "UART: bytes differ"; exit 1; }

t=$(seconds "$dir/sr_mosi.txt" sigrok-cli -I binary:numchannels=4:samplerate=16000000 -i "$dir/spi.bin" \
  -P spi:clk=0:mosi=1:miso=2:cs=3 -A spi=mosi-data)
bytes_of "$dir/sr_mosi.txt" >"$dir/sr_mosi.bytes"
echo "sigrok-cli SPI (MOSI and MISO decoded, MOSI shown): ${t}s, $(wc -l <"$dir/sr_mosi.bytes") bytes"
sigrok-cli -I binary:numchannels=4:samplerate=16000000 -i "$dir/spi.bin" -P spi:clk=0:mosi=1:miso=2:cs=3 \
  -A spi=miso-data >"$dir/sr_miso.txt"
bytes_of "$dir/sr_miso.txt" >"$dir/sr_miso.bytes"
cmp -s "$dir/sr_mosi.bytes" "$dir/spi_ch1.bytes" && cmp -s "$dir/sr_miso.bytes" "$dir/spi_ch2.bytes" &&
  echo "SPI: same bytes on MOSI and MISO" || { echo "SPI: bytes differ"; exit 1; }
t=$(seconds "$dir/sr_i2c.txt" sigrok-cli -I binary:numchannels=2:samplerate=16000000 -i "$dir/i2c.bin" \
  -P i2c:scl=0:sda=1 -A i2c=data-read:data-write)
sed -n 's/^[^:]*: Data \(read\|write\): \([0-9A-Fa-f]\{2\}\)$/\2/p' "$dir/sr_i2c.txt" | tr 'A-F' 'a-f' >"$dir/sr_i2c.bytes"
echo "sigrok-cli I2C: ${t}s, $(wc -l <"$dir/sr_i2c.bytes") bytes"
cmp -s "$dir/sr_i2c.bytes" "$dir/i2c_ch1.bytes" && echo "I2C: same bytes" || { echo "I2C: bytes differ"; exit 1; }
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
