#!/bin/sh
# Fails when a Windows binary holds an aligned move of a 32- or 64-byte
# vector to or from memory: the stack there is aligned to 16 bytes only, so
# such a move of a spilled vector faults whenever the stack happens to sit
# 16 bytes off.
# usage: check-vector-moves.sh OBJDUMP BINARY
objdump=$1
binary=$2
aligned='vmov(aps|apd|dqa|dqa32|dqa64)[[:space:]]'
found=$("$objdump" -d "$binary" | grep -E "$aligned" | grep -E '%[yz]mm' | grep -F '(')
if [ -n "$found" ]; then
  echo "aligned wide vector moves in $binary:"
  echo "$found" | head -20
  exit 1
fi
echo "no aligned wide vector move in $binary"
