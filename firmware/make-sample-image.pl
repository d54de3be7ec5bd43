#!/usr/bin/perl
# Writes a development sample firmware image: 130048 deterministic bytes derived from a
# seed text. It opens with every byte value 0x00..0xFF once, so that the values a serial
# line could treat specially (0x00, 0x11, 0x13, ...) are always part of a transfer, then
# a pseudo-random tail. Never a real firmware: real images are given when an edition is
# built for release.
use strict;
use warnings;

my ($seed_text, $out) = @ARGV;
die "usage: make-sample-image.pl SEED OUTPUT\n" unless defined $out;

my $state = 2166136261;
for my $ch (split //, $seed_text) {
    $state = (($state ^ ord($ch)) * 16777619) % 4294967296;
}
my @bytes = (0 .. 255);
while (@bytes < 130048) {
    # xorshift32
    $state ^= ($state << 13) % 4294967296;
    $state ^= $state >> 17;
    $state ^= ($state << 5) % 4294967296;
    push @bytes, $state & 0xFF;
}
open(my $fh, '>:raw', "$out.tmp") or die "cannot write $out.tmp: $!\n";
print $fh pack('C*', @bytes);
close($fh) or die "cannot write $out.tmp: $!\n";
rename("$out.tmp", $out) or die "cannot rename to $out: $!\n";
