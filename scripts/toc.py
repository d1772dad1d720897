#!/usr/bin/env python3
"""Keeps the table of contents of each Markdown document in step with its headings.

The table sits between the lines <!-- toc --> and <!-- /toc --> and lists every heading of
levels 2 to 4 as a link, with GitHub's anchors. Usage: scripts/toc.py [--fix] FILE...
Without --fix, it names each file whose table differs and exits 1.
"""
import re
import sys
import unicodedata

TABLE = re.compile(r'<!-- toc -->.*?<!-- /toc -->', re.S)


def anchor(heading, seen):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', heading).strip().lower()
    kept = ''.join(c for c in text
                   if c in ' -' or unicodedata.category(c)[0] in 'LMN'
                   or unicodedata.category(c) == 'Pc')
    slug = kept.replace(' ', '-')
    count = seen.get(slug, 0)
    seen[slug] = count + 1
    return slug if count == 0 else f'{slug}-{count}'


def table_of(text):
    seen, entries, fenced = {}, [], False
    for line in TABLE.sub('', text).split('\n'):
        if line.startswith('```'):
            fenced = not fenced
        if fenced:
            continue
        match = re.match(r'^(#{1,4}) (.*)$', line)
        if not match:
            continue
        slug = anchor(match.group(2), seen)
        level = len(match.group(1))
        if level >= 2:
            entries.append('  ' * (level - 2) + f'- [{match.group(2).strip()}](#{slug})')
    return '<!-- toc -->\n目次 / Contents:\n\n' + '\n'.join(entries) + '\n<!-- /toc -->'


def main(args):
    fix = '--fix' in args
    stale = []
    for name in (a for a in args if a != '--fix'):
        with open(name, encoding='utf-8') as f:
            text = f.read()
        if not TABLE.search(text):
            continue
        wanted = TABLE.sub(lambda _: table_of(text), text, count=1)
        if wanted != text:
            stale.append(name)
            if fix:
                with open(name, 'w', encoding='utf-8') as f:
                    f.write(wanted)
    if stale and not fix:
        print('目次が見出しと合っていません / table of contents out of step: ' + ' '.join(stale),
              file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
