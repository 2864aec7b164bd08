#!/usr/bin/env bash
# Reads the include graph of the tree and fails on an edge the table does not allow.
#
#   include-graph.sh SOURCE_DIR [TABLE]
#
# TABLE (default tests/layout/include-graph.txt under SOURCE_DIR) names the units of the tree and
# the edges between them; its head comment says how. Every `#include "..."` of every C++ file is
# resolved as the compiler would find it: first beside the including file, else among the headers
# of the tree that the name can reach (a header under an include/ folder by its path below that
# folder, any other header by any tail of its path). Faults, one line each:
#   - a file in a folder no unit owns;
#   - a name that reaches headers of two units, so that which one is found depends on the order of
#     the include folders;
#   - an include of another unit that the table does not allow;
#   - an include of another unit's header that is not under its include/ folder (a private one);
#   - test support included outside tests;
#   - a table that lets a program include another program.
set -uo pipefail
[ $# -ge 1 ] && [ $# -le 2 ] || {
    echo "usage: include-graph.sh SOURCE_DIR [TABLE]" >&2
    exit 2
}
src=$(cd "$1" && pwd) || exit 2
table=${2:-$src/tests/layout/include-graph.txt}
[ -r "$table" ] || {
    echo "FAIL: cannot read the include table $table" >&2
    exit 2
}
tableName=$table
table=$(cd "$(dirname "$table")" && pwd)/$(basename "$table")

cd "$src" || exit 2
# Hidden folders and build folders are not sources.
find . -mindepth 1 \( -name '.*' -o -name 'build' -o -name 'build-*' \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print |
    sed 's|^\./||' | sort |
    awk -v table="$table" -v tableName="$tableName" '
function fail(message) {
    print "FAIL: " message > "/dev/stderr"
    faults++
}

# The unit owning path: the longest folder of the table that holds it ("" when none does).
function unitOf(path,    best, bestLength, folder) {
    best = ""
    bestLength = -1
    for (folder in unitFolder) {
        if (index(path, folder "/") == 1 && length(folder) > bestLength) {
            best = unitFolder[folder]
            bestLength = length(folder)
        }
    }
    return best
}

function ignored(path,    folder) {
    for (folder in ignoreFolder) {
        if (index(path, folder "/") == 1) {
            return 1
        }
    }
    return 0
}

# A folder named test, tests, testing or fuzz holds test code.
function isTestCode(path) {
    return path ~ /(^|\/)(test|tests|testing|fuzz)\//
}

# "a/b/../c/./d.h" -> "a/c/d.h"; "" when it climbs above the tree.
function normalise(path,    parts, n, i, out, k) {
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") {
            continue
        }
        if (parts[i] == "..") {
            if (k == 0) {
                return ""
            }
            k--
            continue
        }
        out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; i++) {
        path = path (i > 1 ? "/" : "") out[i]
    }
    return path
}

function dirOf(path) {
    return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : ""
}

function allowed(from, to, testCode) {
    if ((from SUBSEP to) in useEdge || ("*" SUBSEP to) in useEdge || (from SUBSEP to) in reachEdge) {
        return 1
    }
    return testCode && ((from SUBSEP to) in testEdge)
}

# Whether from may see the private headers of to.
function whole(from, to, testCode) {
    return ((from SUBSEP to) in reachEdge) || (testCode && ((from SUBSEP to) in testEdge))
}

BEGIN {
    while ((getline line < table) > 0) {
        lineNo++
        sub(/#.*/, "", line)
        n = split(line, word, " ")
        if (n == 0) {
            continue
        }
        if (word[1] == "unit" && n >= 4) {
            kind[word[2]] = word[3]
            for (i = 4; i <= n; i++) {
                unitFolder[word[i]] = word[2]
            }
        } else if ((word[1] == "use" || word[1] == "tests" || word[1] == "reach") && n == 3) {
            edgeLine[word[1] SUBSEP word[2] SUBSEP word[3]] = lineNo
            if (word[1] == "use") {
                useEdge[word[2] SUBSEP word[3]] = 1
            } else if (word[1] == "reach") {
                reachEdge[word[2] SUBSEP word[3]] = 1
            } else {
                testEdge[word[2] SUBSEP word[3]] = 1
            }
        } else if (word[1] == "ignore" && n == 2) {
            ignoreFolder[word[2]] = 1
        } else {
            fail(tableName ":" lineNo ": cannot read \"" line "\"; the lines are \"unit NAME KIND FOLDER...\", \"use FROM TO\", \"reach FROM TO\", \"tests FROM TO\" and \"ignore FOLDER\"")
        }
    }
    close(table)
    for (key in edgeLine) {
        split(key, e, SUBSEP)
        for (i = 2; i <= 3; i++) {
            if (!(e[i] == "*" && i == 2) && !(e[i] in kind)) {
                fail(tableName ":" edgeLine[key] ": \"" e[1] " " e[2] " " e[3] "\" names no unit " e[i])
            }
        }
        if (e[1] != "tests" && kind[e[2]] == "program" && kind[e[3]] == "program") {
            fail(tableName ":" edgeLine[key] ": the program " e[2] " may not include the program " e[3] "; programs do not include each other, so move what both need into a library")
        }
    }
}

{
    path = $0
    if (ignored(path)) {
        next
    }
    unit = unitOf(path)
    if (unit == "") {
        fail(path ": no unit of the include table owns its folder; add the folder to a unit")
        next
    }
    files[path] = unit
    if (path !~ /\.(h|hpp)$/) {
        next
    }
    # The names that reach this header from an include folder.
    at = match(path, /(^|\/)include\//)
    if (at) {
        public[path] = 1
        name = substr(path, at + RLENGTH)
        reach[name] = reach[name] SUBSEP path
    } else {
        name = path
        while (1) {
            reach[name] = reach[name] SUBSEP path
            if (name !~ /\//) {
                break
            }
            sub(/^[^\/]*\//, "", name)
        }
    }
}

END {
    for (path in files) {
        from = files[path]
        testCode = isTestCode(path)
        lineNo = 0
        while ((getline line < path) > 0) {
            lineNo++
            if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) {
                continue
            }
            name = line
            sub(/^[^"]*"/, "", name)
            sub(/".*$/, "", name)
            where = path ":" lineNo ": \"" name "\""
            # Beside the including file first, as the compiler looks.
            beside = normalise((dirOf(path) == "" ? "" : dirOf(path) "/") name)
            target = ""
            if (beside != "" && (beside in files)) {
                target = beside
            } else if (name in reach) {
                n = split(substr(reach[name], 2), found, SUBSEP)
                delete units
                unitList = ""
                for (i = 1; i <= n; i++) {
                    if (!(files[found[i]] in units)) {
                        units[files[found[i]]] = 1
                        unitList = unitList (unitList == "" ? "" : " and ") files[found[i]]
                    }
                }
                if (unitList ~ / and /) {
                    fail(where " names headers of " unitList "; which one is found depends on the order of the include folders, so give each its own include/<name>/ path")
                    continue
                }
                target = found[1]
            } else {
                continue  # a generated file or one from outside the tree
            }
            checked++
            to = files[target]
            if (to == from) {
                continue
            }
            edges[from SUBSEP to] = 1
            if (kind[to] == "tests" && !testCode) {
                fail(where " is test support (" to "), which only tests include")
            } else if (!allowed(from, to, testCode)) {
                fail(where " makes " from " include " to ", an edge the include table does not allow")
            } else if (!(target in public) && !whole(from, to, testCode)) {
                fail(where " reaches " target ", a private header of " to "; include only what " to " has under include/")
            }
        }
        close(path)
    }
    if (faults > 0) {
        exit 1
    }
    count = 0
    for (edge in edges) {
        count++
    }
    printf "PASS: %d includes checked, %d edges between units, every one allowed\n", checked, count
}'
