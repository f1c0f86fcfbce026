#!/usr/bin/perl
# Doxygen input filter for the public headers (INPUT_FILTER in Doxyfile). Their doc comments are
# plain comments, as the rest of the code's: a block comment opened by a line of its own before a
# class, line comments on lines of their own before a declaration, and a line comment after an
# enumerator or member. This marks them for Doxygen without touching the files, and keeps every
# line where it is, so that warnings name the header's own lines.
#
# Besides, it shows Qt's markers as Qt's reference does: a documented Q_INVOKABLE function as
# "invokable", a documented Q_PROPERTY with its access functions and notifier signal. Only
# members that have a comment of their own get the notes, so an undocumented one still warns.
use strict;
use warnings;

local $/;
my $text = <>;    # the file Doxygen names, or standard input

# A property after its comment, possibly over several lines.
$text =~ s{(^[ \t]*//[^\n]*\n[ \t]*Q_PROPERTY\(([^()]*)\))}{
    my ($whole, $args) = ($1, $2);
    my %part;
    while ($args =~ /\b(READ|WRITE|RESET|NOTIFY)\s+(\w+)/g) { $part{$1} = $2; }
    my @access = map { "$_()" } grep { defined } @part{qw(READ WRITE RESET)};
    my $note = '';
    $note .= ' Access functions: ' . join(', ', @access) . '.' if @access;
    $note .= " Notifier signal: $part{NOTIFY}()." if $part{NOTIFY};
    $note ne '' ? "$whole ///< \\par$note" : $whole;
}gme;

my @out;
my $after_comment = 0;
for my $line (split /\n/, $text, -1) {
    my $comment = $line =~ m@^\s*//@;
    $line =~ s@^(\s*)/\*$@$1/**@;
    $line =~ s@^(\s*)//( |$)@$1///$2@;
    $line =~ s@([,;])\s*// (.*)$@$1 ///< $2@;
    if ($line =~ s/\bQ_INVOKABLE\s+//) {
        $line .= ' ///< \invokable' if $after_comment && $line =~ /;\s*$/;
    }
    $after_comment = $comment;
    push @out, $line;
}
print join("\n", @out);
