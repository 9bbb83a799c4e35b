#!/usr/bin/env bash
# Every link in the README and the pages under docs/ reaches what it names:
# a file of the tree, and where it names a heading (#anchor), a heading of
# that file, by the anchor that GitHub makes of it. Links to web addresses
# are not followed; links inside code blocks are not links.
#
# usage: tests/check_doc_links.sh SOURCE_DIR
set -euo pipefail
cd "$1"
pages=(README.md docs/*.md src/core/README.md)
# perl is essential on Debian, so this needs nothing installed.
exec perl -e '
use strict;
use warnings;
use File::Basename qw(dirname);

# The anchor of a heading, as GitHub makes it: lower case, every character
# but letters, digits, spaces, "-" and "_" dropped, spaces made "-"; a
# heading seen before gets "-1", "-2" and on. Bytes above ASCII are letters.
sub anchors {
  my ($file) = @_;
  my %seen;
  my %anchors;
  open my $in, "<", $file or die "$file: $!\n";
  my $fenced = 0;
  while (my $line = <$in>) {
    if ($line =~ /^\s*```/) { $fenced = !$fenced; next; }
    next if $fenced;
    next unless $line =~ /^#{1,6}\s+(.*?)\s*#*\s*$/;
    my $anchor = lc $1;
    $anchor =~ s/[^a-z0-9 _\x80-\xff-]//g;
    $anchor =~ tr/ /-/;
    my $count = $seen{$anchor}++;
    $anchors{$count ? "$anchor-$count" : $anchor} = 1;
  }
  return \%anchors;
}

my %cache;
my $failures = 0;
my $links = 0;
for my $page (@ARGV) {
  open my $in, "<", $page or die "$page: $!\n";
  my $fenced = 0;
  while (my $line = <$in>) {
    my $number = $.;
    if ($line =~ /^\s*```/) { $fenced = !$fenced; next; }
    next if $fenced;
    (my $text = $line) =~ s/`[^`]*`//g;  # inline code holds no links
    while ($text =~ /\]\(([^)\s]+)\)/g) {
      my $target = $1;
      next if $target =~ m{^[a-z]+:}i;  # https:, mailto:
      ++$links;
      my ($path, $anchor) = $target =~ /^([^#]*)(?:#(.*))?$/;
      my $file = $path eq "" ? $page : dirname($page) . "/" . $path;
      if (!-e $file) {
        print "$page:$number: $target: no file $file\n";
        ++$failures;
        next;
      }
      next unless defined $anchor;
      if (!-f $file || $file !~ /\.md$/) {
        print "$page:$number: $target: an anchor in a file that has no headings\n";
        ++$failures;
        next;
      }
      $cache{$file} //= anchors($file);
      if (!$cache{$file}{$anchor}) {
        print "$page:$number: $target: no heading of $file has the anchor #$anchor\n";
        ++$failures;
      }
    }
  }
  close $in;
}
die "no links found\n" if $links == 0;
exit($failures ? 1 : 0);
' "${pages[@]}"
