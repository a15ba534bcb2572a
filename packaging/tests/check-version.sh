#!/usr/bin/env bash
# PROGRAM --version prints one line, its name and the project's version, and exits 0.
# Usage: check-version.sh PROGRAM NAME VERSION
program=$1 name=$2 version=$3
output=$("$program" --version) || { echo "FAIL: $name --version exited with status $?"; exit 1; }
if [ "$output" != "$name $version" ]; then
  echo "FAIL: $name --version printed '$output', expected '$name $version'"
  exit 1
fi
echo "$output"
