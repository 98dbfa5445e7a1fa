#!/usr/bin/env bash
# Micro-benchmark of the statement log's parameter debug text and quoted literals.
set -euo pipefail
"$KELVARAN_BENCH_DIR/debug_text_bench" --benchmark_min_time=0.2
