# Writes CHANGELOG.md as a Debian changelog, the form lintian reads in a
# native package: a heading "## VERSION - YYYY-MM-DD" opens an entry, a line
# "- text" is an item and an indented line continues it. The maintainer comes
# in as the variable maintainer. The newest entry is dated with the variable
# latest, the build's SOURCE_DATE_EPOCH, as Debian dates a release by its
# upload; older ones at the start of their day.
function close_entry() {
    if (version == "") return
    command = "date -u -R -d " (entries == 1 ? "@" latest : day)
    command | getline stamp
    close(command)
    printf "\n -- %s  %s\n", maintainer, stamp
}
/^## / {
    close_entry()
    if (version != "") printf "\n"
    version = $2
    day = $4
    entries++
    printf "conversor (%s) unstable; urgency=medium\n\n", version
    next
}
version != "" && /^- / { print "  * " substr($0, 3); next }
version != "" && /^  [^ ]/ { print "    " substr($0, 3); next }
END { close_entry() }
