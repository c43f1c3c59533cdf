# SPDX-License-Identifier: MIT
# What help2man reads of --help: the "Exit status:" paragraph as a section of its own (EXIT
# STATUS, as manual pages have it), and each example command that --help continues over lines
# ending in a backslash as one line again.
s/^Exit status:$/*Exit status*/
:join
/ \\$/{
N
s/ \\\n */ /
b join
}
