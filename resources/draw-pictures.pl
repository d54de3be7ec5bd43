#!/usr/bin/env perl
# Draws the window's two pictures from nothing but arithmetic, so that they are ours:
#   error-sign.bmp  290 x 290, 32 bits per pixel (4th byte 0): a red circular sign with a
#                   light-grey diagonal cross on a light background
#   error-sign-N.bmp
#                   the same sign drawn at N x N for N = 14, 17, 21, 25, 28: the size the
#                   Windows window shows it at 100, 125, 150, 175 and 200 % scaling, so that
#                   it is never stretched there
#   chip.ico        16, 20, 24, 32, 40, 48 and 64 pixels square (the small and the large icon
#                   at 100 to 200 % scaling), 24-bit colour with a transparency mask: an
#                   integrated-circuit chip
#   chip-16.png, chip-32.png, chip-48.png, chip-256.png
#                   the same chip as 8-bit RGBA PNG for the Linux desktop's icon theme; 16
#                   and 32 are the icon's own images, 48 is drawn on its own grid, 256 is the
#                   32 image scaled by 8 so that every edge stays on whole pixels
# Usage: perl draw-pictures.pl [OUTPUT_DIR]   (default: the folder of this script)
# The output is byte-for-byte the same on every run.
use strict;
use warnings;
use File::Basename qw(dirname);
use Compress::Zlib qw(compress crc32);

my $out = $ARGV[0] // dirname(__FILE__);

sub write_file {
  my ($path, $bytes) = @_;
  open(my $fh, '>:raw', $path) or die "cannot write $path: $!\n";
  print {$fh} $bytes;
  close($fh) or die "cannot write $path: $!\n";
  print "wrote $path (", length($bytes), " bytes)\n";
}

# ---- error sign --------------------------------------------------------------------------

my $size = 290;
my $centre = ($size - 1) / 2;
my $radius = 138;      # of the red disc
my $rim = 12;          # darker outer ring of the disc
my $arm = 72;          # half length of each bar of the cross
my $bar = 21;          # half width of each bar
my @background = (0xF4, 0xF4, 0xF4);
my @red = (0xE0, 0x1E, 0x1E);
my @dark_red = (0xA8, 0x10, 0x10);
my @cross = (0xD4, 0xD4, 0xD4);

# Colour of one point of the sign.
sub sign_colour {
  my ($x, $y) = @_;
  my ($dx, $dy) = ($x - $centre, $y - $centre);
  my $r = sqrt($dx * $dx + $dy * $dy);
  return @background if $r > $radius;
  # Coordinates along the two diagonals.
  my $u = ($dx + $dy) / sqrt(2);
  my $v = ($dx - $dy) / sqrt(2);
  return @cross if (abs($u) <= $bar && abs($v) <= $arm) || (abs($v) <= $bar && abs($u) <= $arm);
  return $r > $radius - $rim ? @dark_red : @red;
}

# The sign drawn n x n pixels, as a 32-bit bitmap file: the 290 geometry scaled to n, each
# pixel the mean of 4 x 4 samples, which smooths the edges.
sub sign_bitmap {
  my ($n) = @_;
  my $samples = 4;
  my $scale = $size / $n;
  my $pixels = '';
  for (my $row = $n - 1; $row >= 0; --$row) {    # bottom-up, as the format wants
    for my $col (0 .. $n - 1) {
      my @sum = (0, 0, 0);
      for my $sy (0 .. $samples - 1) {
        for my $sx (0 .. $samples - 1) {
          my @c = sign_colour(($col + ($sx + 0.5) / $samples) * $scale - 0.5,
                              ($row + ($sy + 0.5) / $samples) * $scale - 0.5);
          $sum[$_] += $c[$_] for 0 .. 2;
        }
      }
      my @c = map { int($_ / ($samples * $samples) + 0.5) } @sum;
      $pixels .= pack('C4', $c[2], $c[1], $c[0], 0);    # blue, green, red, unused
    }
  }
  my $info = pack('V l< l< v v V V l< l< V V', 40, $n, $n, 1, 32, 0, length($pixels),
                  2835, 2835, 0, 0);
  my $offset = 14 + length($info);
  return pack('a2 V v v V', 'BM', $offset + length($pixels), 0, 0, $offset) . $info . $pixels;
}

write_file("$out/error-sign.bmp", sign_bitmap($size));
write_file("$out/error-sign-$_.bmp", sign_bitmap($_)) for (14, 17, 21, 25, 28);

# ---- chip icon ---------------------------------------------------------------------------

my @pin = (0xC8, 0xC8, 0xCC);
my @pin_tip = (0x90, 0x90, 0x98);
my @body = (0x2C, 0x2C, 0x34);
my @edge = (0x5A, 0x5A, 0x68);
my @mark = (0xB0, 0xB0, 0xB8);

# Each size's grid, drawn for that size so that small icons stay sharp: the body from lo to
# hi, pins from pin_from to pin_to across the rows and columns listed, and the pin-1 mark.
my %chip_grid = (
  16 => { lo => 3, hi => 12, pin_from => 0, pin_to => 15, pins => [4, 6, 9, 11],
          marks => [[5, 5]] },
  32 => { lo => 7, hi => 24, pin_from => 1, pin_to => 30,
          pins => [9, 10, 13, 14, 17, 18, 21, 22],
          marks => [[10, 10], [11, 10], [10, 11], [11, 11]] },
  20 => { lo => 4, hi => 15, pin_from => 0, pin_to => 19, pins => [6, 8, 11, 13],
          marks => [[6, 6]] },
  24 => { lo => 5, hi => 18, pin_from => 0, pin_to => 23, pins => [7, 10, 13, 16],
          marks => [[7, 7], [8, 7], [7, 8], [8, 8]] },
  40 => { lo => 9, hi => 30, pin_from => 1, pin_to => 38,
          pins => [11, 12, 15, 16, 23, 24, 27, 28],
          marks => [[12, 12], [13, 12], [12, 13], [13, 13]] },
  48 => { lo => 10, hi => 37, pin_from => 1, pin_to => 46,
          pins => [13, 14, 15, 19, 20, 21, 26, 27, 28, 32, 33, 34],
          marks => [map { my $y = $_; map { [$_, $y] } 14 .. 16 } 14 .. 16] },
);

# A square chip with pins on all four sides. Returns rows (top first) of [r, g, b] or undef
# where the icon is transparent.
sub chip {
  my ($n) = @_;
  my $g = $chip_grid{$n} or die "no chip grid of size $n\n";
  my ($lo, $hi, $pin_from, $pin_to) = @$g{qw(lo hi pin_from pin_to)};
  my @marks = @{ $g->{marks} };
  my %is_pin = map { $_ => 1 } @{ $g->{pins} };
  my @grid;
  for my $y (0 .. $n - 1) {
    for my $x (0 .. $n - 1) {
      my $c;
      my $in_x = $x >= $lo && $x <= $hi;
      my $in_y = $y >= $lo && $y <= $hi;
      if ($in_x && $in_y) {
        $c = ($x == $lo || $x == $hi || $y == $lo || $y == $hi) ? [@edge] : [@body];
      } elsif ($in_y && $is_pin{$y} && $x >= $pin_from && $x <= $pin_to) {
        $c = ($x == $pin_from || $x == $pin_to) ? [@pin_tip] : [@pin];
      } elsif ($in_x && $is_pin{$x} && $y >= $pin_from && $y <= $pin_to) {
        $c = ($y == $pin_from || $y == $pin_to) ? [@pin_tip] : [@pin];
      }
      $grid[$y][$x] = $c;
    }
  }
  $grid[$_->[1]][$_->[0]] = [@mark] for @marks;
  return \@grid;
}

# The `from` grid with each pixel made a square of `factor` pixels.
sub scaled_chip {
  my ($from, $factor) = @_;
  my $small = chip($from);
  my @grid;
  for my $y (0 .. $from * $factor - 1) {
    for my $x (0 .. $from * $factor - 1) {
      $grid[$y][$x] = $small->[int($y / $factor)][int($x / $factor)];
    }
  }
  return \@grid;
}

# One icon image: the header, the colour rows and the mask rows, both bottom-up. 64 is the
# 32 grid doubled, so that every edge stays on whole pixels.
sub icon_image {
  my ($n) = @_;
  my $grid = $n == 64 ? scaled_chip(32, 2) : chip($n);
  my ($colour, $mask) = ('', '');
  my $mask_row_bytes = int(($n + 31) / 32) * 4;
  for (my $y = $n - 1; $y >= 0; --$y) {
    my $row = '';
    my @bits;
    for my $x (0 .. $n - 1) {
      my $c = $grid->[$y][$x];
      $row .= defined $c ? pack('C3', $c->[2], $c->[1], $c->[0]) : pack('C3', 0, 0, 0);
      push @bits, defined $c ? 0 : 1;
    }
    $row .= "\0" x ((4 - length($row) % 4) % 4);
    $colour .= $row;
    my $m = pack('B*', join('', @bits));
    $mask .= $m . ("\0" x ($mask_row_bytes - length($m)));
  }
  my $header = pack('V l< l< v v V V l< l< V V', 40, $n, 2 * $n, 1, 24, 0,
                    length($colour) + length($mask), 0, 0, 0, 0);
  return $header . $colour . $mask;
}

my @images = map { [$_, icon_image($_)] } (16, 20, 24, 32, 40, 48, 64);
my $directory = pack('v v v', 0, 1, scalar @images);
my $data = '';
my $at = 6 + 16 * @images;
for my $img (@images) {
  my ($n, $bytes) = @$img;
  $directory .= pack('C C C C v v V V', $n, $n, 0, 0, 1, 24, length($bytes), $at + length($data));
  $data .= $bytes;
}
write_file("$out/chip.ico", $directory . $data);

# ---- chip icon as PNG --------------------------------------------------------------------

# One PNG chunk: length, type, data and the CRC of type and data.
sub png_chunk {
  my ($type, $data) = @_;
  return pack('N', length($data)) . $type . $data . pack('N', crc32($type . $data));
}

# An n x n RGBA PNG of a grid of [r, g, b] or undef (transparent). Every row uses filter 0 and
# the whole image is compressed at level 9, so the bytes depend on nothing but the grid.
sub png_image {
  my ($grid, $n) = @_;
  my $raw = '';
  for my $y (0 .. $n - 1) {
    $raw .= "\0";
    for my $x (0 .. $n - 1) {
      my $c = $grid->[$y][$x];
      $raw .= defined $c ? pack('C4', @$c, 0xFF) : pack('C4', 0, 0, 0, 0);
    }
  }
  return "\x89PNG\r\n\x1a\n"
    . png_chunk('IHDR', pack('N N C C C C C', $n, $n, 8, 6, 0, 0, 0))
    . png_chunk('IDAT', compress($raw, 9))
    . png_chunk('IEND', '');
}

for my $n (16, 32, 48) {
  write_file("$out/chip-$n.png", png_image(chip($n), $n));
}
write_file("$out/chip-256.png", png_image(scaled_chip(32, 8), 256));
