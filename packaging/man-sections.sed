# help2man makes a subsection of the "Exit status:" paragraph of --help;
# a man page has it as a section of its own.
s/^\.SS "Exit status:"$/.SH "EXIT STATUS"/
