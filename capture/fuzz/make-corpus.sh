#!/usr/bin/env bash
# Writes the VCD reader's seed corpus: a recording as this kit's writer makes it, what sigrok-cli's
# demo device recorded (the reader tests' fixture), the forms other writers use (several
# scopes, vectors, reals, fine timescales), and damaged variants of them: cut short, bytes
# flipped, times going backwards, sections without $end, numbers that do not fit. The files are
# committed; run this again only to change the seeds.
set -euo pipefail
out=${1:-$(dirname "$0")/corpus}
mkdir -p "$out"

cat >"$out/kit-writer.vcd" <<'VCD'
$comment port 888 $end
$comment access sim $end
$comment rate 1000000 samples per second $end
$timescale 1 ns $end
$scope module port $end
$var wire 1 ! nStrobe $end
$var wire 1 " D0 $end
$var wire 1 # D1 $end
$var wire 1 $ D2 $end
$var wire 1 % D3 $end
$var wire 1 & D4 $end
$var wire 1 ' D5 $end
$var wire 1 ( D6 $end
$var wire 1 ) D7 $end
$var wire 1 * nAck $end
$var wire 1 + Busy $end
$var wire 1 , PError $end
$var wire 1 - Select $end
$var wire 1 . nAutoFd $end
$var wire 1 / nFault $end
$var wire 1 0 nInit $end
$var wire 1 1 nSelectIn $end
$upscope $end
$enddefinitions $end
#0
$dumpvars
1!
0"
0#
0$
1%
0&
0'
1(
0)
1*
0+
0,
1-
1.
1/
10
11
$end
#1500
0!
#2500
1!
#4000
1"
0%
#5200
0!
#6300
1!
#100000
VCD

cp "$(dirname "$0")/../test/data/sigrok-demo.vcd" "$out/sigrok-demo.vcd"

cat >"$out/other-writer.vcd" <<'VCD'
$date today $end
$version a simulator $end
$timescale 10ps $end
$scope module top $end
$var wire 1 ! clk $end
$var reg 8 " bus [7:0] $end
$scope module inner $end
$var wire 1 ! clk_in $end
$var wire 1 # q [0] $end
$var real 64 $ v $end
$upscope $end
$upscope $end
$enddefinitions $end
$dumpvars
x!
bxxxxxxxx "
z#
r0.5 $
$end
#0 1! b1010 " 0#
#150 0! 1#
#151 1!
#300 0! r1e-3 $
$dumpoff x! x# $end
#450 $dumpon 1! 0# $end
#600
VCD

cat >"$out/simulator-femtoseconds.vcd" <<'VCD'
$timescale 1 fs $end
$scope module tb $end
$var wire 1 ! clk $end
$var wire 16 " addr [15:0] $end
$var wire 4 # nib $end
$var real 64 $ vdd $end
$var realtime 64 % t $end
$upscope $end
$enddefinitions $end
#0
$dumpvars
0!
b0 "
bz #
r1.8 $
r0 %
$end
#1 1! b1010 " bx1 #
#2 0! bxz01 " b1111 # r1.75e-3 $
#1000000 1! B0000000000000000101 " r-0.5 %
#1000001
VCD

src="$out/simulator-femtoseconds.vcd"
sed 's/^b1010 "/b1210 "/; s/^#1 1! b1010/#1 1! b1210/' "$src" >"$out/simulator-bad-digit.vcd"
sed 's/r1.75e-3 \$/r1.7x \$/' "$src" >"$out/simulator-bad-real.vcd"
sed 's/^\$var wire 16 " addr/$var wire 5000 " addr/' "$src" >"$out/simulator-too-wide.vcd"

src="$out/kit-writer.vcd"
head -c 700 "$src" >"$out/kit-writer-cut-in-changes.vcd"
head -c 300 "$src" >"$out/kit-writer-cut-in-header.vcd"
sed 's/^#4000$/#1000/' "$src" >"$out/kit-writer-time-backwards.vcd"
sed 's/^\$upscope \$end$/$upscope/' "$src" >"$out/kit-writer-upscope-without-end.vcd"
sed 's/^#100000$/#99999999999999999999/' "$src" >"$out/kit-writer-time-too-large.vcd"
sed 's/^\$timescale 1 ns/$timescale 100 s/' "$src" >"$out/kit-writer-seconds.vcd"
sed 's/^\$var wire 1 ( D6/$var wire 99999999999999999999 ( D6/' "$src" >"$out/kit-writer-huge-width.vcd"
# Every 97th byte flipped.
od -An -v -tu1 "$src" | tr -s ' ' '\n' | sed '/^$/d' |
    LC_ALL=C awk '{ b = (NR % 97 == 0) ? 255 - $1 : $1; printf "%c", b }' >"$out/kit-writer-flipped.vcd"
: >"$out/empty.vcd"
# A wire that goes from a level to x: a change of the unknown lines alone.
printf '$var r 1 # e $end\n$enddefinitions $end\n#0\n#3 x#\n' >"$out/wire-becomes-unknown.vcd"
