#!/usr/bin/env perl
# Writes the man page of a command-line program from what the program itself says, so that the
# page and --help never disagree:
#   perl make-man-page.pl PROGRAM EXTRA_SECTIONS OUTPUT
# The synopsis, the description, the options and the exit status come from `PROGRAM --help`,
# the version and the edition from `PROGRAM --version`; EXTRA_SECTIONS (already in man
# format) adds what only a Linux user needs, such as how to get access to the serial ports.
# The page is the same on every run for the same program.
use strict;
use warnings;
use File::Basename qw(basename);

@ARGV == 3 or die "usage: make-man-page.pl PROGRAM EXTRA_SECTIONS OUTPUT\n";
my ($program, $extra_file, $output) = @ARGV;

# What the program prints for one option; it must succeed and say something.
sub ask {
  my ($option) = @_;
  open(my $fh, '-|', $program, $option) or die "cannot run $program: $!\n";
  local $/;
  my $text = <$fh>;
  close($fh) or die "$program $option failed (exit status " . ($? >> 8) . ")\n";
  die "$program $option printed nothing\n" unless defined $text && length $text;
  return $text;
}

my $help = ask('--help');
my $version_line = (split /\n/, ask('--version'))[0];
my $name = basename($program);
# "updater-guard-cli 1.0.0 (guard edition: <label>)"
my ($version, $edition, $label) = $version_line =~ /^\Q$name\E (\S+) \((\S+) edition: (.*)\)$/
  or die "unexpected --version line: $version_line\n";

# Text for a man page: backslashes and minus signs escaped (a hyphen would not paste as an
# option), and no line may start with a control character.
sub esc {
  my ($text) = @_;
  $text =~ s/\\/\\e/g;
  $text =~ s/-/\\-/g;
  $text =~ s/^([.'])/\\&$1/mg;
  return $text;
}

# --help is made of blocks separated by blank lines: the usage lines, paragraphs, a list of
# indented entries ("  TERM   TEXT", continued on deeper-indented lines), or a titled list
# ("Exit codes:" and its entries) that may end with a paragraph.
my (@synopsis, @description, @options, @sections);
for my $block (split /\n\s*\n/, $help) {
  my @lines = split /\n/, $block;
  if ($lines[0] =~ /^Usage: /) {
    for (@lines) {
      s/^(?:Usage:)?\s*\Q$name\E\s*// or die "unexpected usage line: $_\n";
      push @synopsis, $_;
    }
    next;
  }
  my $title;
  $title = shift @lines if $lines[0] =~ /^(\S.*):$/;
  my (@entries, @tail);
  for (@lines) {
    if (/^  (\S+(?: [A-Z]+)?)\s{2,}(\S.*)$/) {
      push @entries, [$1, $2];
    } elsif (/^\s{3,}(\S.*)$/ && @entries) {
      $entries[-1][1] .= " $1";
    } else {
      push @tail, $_;
    }
  }
  if (!defined $title && !@entries) {
    push @description, join(' ', @lines);
  } elsif (!defined $title) {
    push @options, @entries;
    push @description, join(' ', @tail) if @tail;
  } else {
    $title =~ s/:$//;
    $title = 'EXIT STATUS' if $title eq 'Exit codes';
    push @sections, [uc $title, \@entries, join(' ', @tail)];
  }
}
die "no usage lines in --help\n" unless @synopsis;
die "no options in --help\n" unless @options;

my $page = "'\\\" -*- coding: UTF-8 -*-\n";
$page .= sprintf(".TH %s 1 \"\" \"%s\" \"User Commands\"\n",
                 esc(uc $name), esc("quorvandell-updater $version"));
$page .= ".SH NAME\n" . esc("$name - command-line firmware updater for Quorvandell devices"
                            . " ($edition edition)") . "\n";
$page .= ".SH SYNOPSIS\n";
$page .= join(".br\n", map { ".B " . esc($name) . "\n" . esc($_) . "\n" } @synopsis);
$page .= ".SH DESCRIPTION\n";
$page .= join(".PP\n", map { esc($_) . "\n" } @description);
$page .= ".PP\n" . esc("This is the $edition edition: $label.") . "\n";
$page .= ".SH OPTIONS\n";
$page .= ".TP\n.B " . esc($_->[0]) . "\n" . esc($_->[1]) . "\n" for @options;
for my $s (@sections) {
  my ($title, $entries, $tail) = @$s;
  $page .= ".SH $title\n";
  $page .= ".TP\n.B " . esc($_->[0]) . "\n" . esc($_->[1]) . "\n" for @$entries;
  $page .= ".PP\n" . esc($tail) . "\n" if length $tail;
}
open(my $in, '<:raw', $extra_file) or die "cannot read $extra_file: $!\n";
$page .= do { local $/; <$in> };
close($in);

open(my $out, '>:raw', $output) or die "cannot write $output: $!\n";
print {$out} $page;
close($out) or die "cannot write $output: $!\n";
