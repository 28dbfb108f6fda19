#!/usr/bin/env python3
"""Fails when a LeakSanitizer suppression could hide a leak of ours.

lsan.supp may name only libraries that are not ours (Mesa's driver, LLVM).
This runs every test program of a sanitizer build twice:

1. as configured, with the suppressions and print_suppressions=1, and
   collects LeakSanitizer's "Suppressions used" tables;
2. with no suppressions at all, and collects every leak report with the
   module, function and file of each frame.

Each leak of the second run is then matched against the suppression
templates the way LeakSanitizer matches them (frame by frame from the
allocation outward: the module, then the function and the file), and the run
fails if a template matches a frame of ours (a module of the build tree or a
file of the source tree), if a suppressed leak was allocated by a frame of
ours, or if a template could match one of our modules or source files at all.

    check_suppressions.py BUILD_DIR SOURCE_DIR [--jobs N]
    check_suppressions.py --self-test
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

FRAME_FORMAT = "    #%n %p |%m|%f|%s|"
FRAME = re.compile(r"^\s+#(\d+) (0x[0-9a-f]+) \|(.*?)\|(.*?)\|(.*?)\|\s*$")
LEAK = re.compile(r"^(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\) allocated from:")
USED_ROW = re.compile(r"^\s+(\d+)\s+(\d+)\s+(\S+)\s*$")
# Frames of the allocator itself, skipped when looking for the allocation site.
ALLOCATOR = re.compile(r"(libasan|liblsan|libclang_rt|libstdc\+\+)|^(__interceptor_)?(malloc|calloc|realloc|"
                       r"posix_memalign|aligned_alloc|memalign|strdup|operator new)")


def read_templates(path):
    templates = []
    with open(path) as supp:
        for line in supp:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            kind, _, template = line.partition(":")
            if kind.strip() == "leak" and template.strip():
                templates.append(template.strip())
    return templates


def template_regex(template):
    """LeakSanitizer's TemplateMatch: '*' is any text, '^' and '$' anchor,
    anything else is found anywhere in the name."""
    anchored_start = template.startswith("^")
    if anchored_start:
        template = template[1:]
    anchored_end = template.endswith("$")
    if anchored_end:
        template = template[:-1]
    pattern = ".*".join(re.escape(part) for part in template.split("*"))
    return re.compile(("^" if anchored_start else "") + pattern + ("$" if anchored_end else ""))


def matches(regex, name):
    return bool(name) and name != "<null>" and regex.search(name) is not None


def parse_reports(text):
    """Leak reports: (kind, bytes, frames); a frame is (module, function, file)."""
    reports, current = [], None
    for line in text.splitlines():
        leak = LEAK.match(line)
        if leak:
            current = (leak.group(1), int(leak.group(2)), [])
            reports.append(current)
            continue
        frame = FRAME.match(line)
        if frame and current is not None:
            current[2].append((frame.group(3), frame.group(4), frame.group(5)))
            continue
        if not line.strip():
            current = None
    return reports


def parse_used(text):
    used, inside = {}, False
    for line in text.splitlines():
        if line.startswith("Suppressions used:"):
            inside = True
            continue
        if inside:
            row = USED_ROW.match(line)
            if row:
                count, size, template = int(row.group(1)), int(row.group(2)), row.group(3)
                old = used.get(template, (0, 0))
                used[template] = (old[0] + count, old[1] + size)
            elif not line.strip().startswith("count"):
                inside = False
    return used


class Ours:
    """What counts as our code: the build tree's programs and libraries and
    the source tree's files."""

    def __init__(self, build_dir, source_dir):
        self.build = os.path.realpath(build_dir) + os.sep
        self.source = os.path.realpath(source_dir) + os.sep

    def frame(self, frame):
        module, _, path = frame
        if module and module != "<null>" and os.path.realpath(module).startswith(self.build):
            return True
        return bool(path) and path != "<null>" and os.path.isabs(path) and \
            os.path.realpath(path).startswith(self.source) and not os.path.realpath(path).startswith(self.build)


def judge(reports, templates, ours):
    """Problems found, and how many leaks each template suppressed."""
    problems, suppressed = [], {t: 0 for t in templates}
    regexes = [(t, template_regex(t)) for t in templates]
    for kind, size, frames in reports:
        hit = None
        for index, frame in enumerate(frames):
            module, function, path = frame
            for template, regex in regexes:
                if matches(regex, module) or matches(regex, function) or matches(regex, path):
                    hit = (template, index, frame)
                    break
            if hit:
                break
        where = "\n".join("      #%d %s | %s | %s" % (i, *f) for i, f in enumerate(frames))
        if not hit:
            problems.append("a leak no suppression covers (%s, %d bytes):\n%s" % (kind, size, where))
            continue
        template, index, frame = hit
        suppressed[template] += 1
        if ours.frame(frame):
            problems.append("suppression '%s' matches frame #%d, which is ours:\n%s" % (template, index, where))
        site = next((f for f in frames if not (ALLOCATOR.search(f[0] or "") or ALLOCATOR.search(f[1] or ""))),
                    None)
        if site and ours.frame(site):
            problems.append("suppression '%s' hides a leak allocated by our code:\n%s" % (template, where))
    return problems, suppressed


def lint_templates(templates, build_dir, source_dir):
    """Templates that would match one of our modules or source files."""
    names = []
    for root, dirs, files in os.walk(os.path.join(build_dir, "lib")):
        names += [os.path.join(os.path.realpath(root), f) for f in files if ".so" in f]
    for root, dirs, files in os.walk(os.path.join(build_dir, "bin")):
        names += [os.path.join(os.path.realpath(root), f) for f in files]
    for folder in ("retriever", "mesh", "colorconvert", "platform", "host", "include", "tests"):
        for root, dirs, files in os.walk(os.path.join(source_dir, folder)):
            names += [os.path.join(os.path.realpath(root), f) for f in files]
    problems = []
    for template in templates:
        regex = template_regex(template)
        hits = [n for n in names if matches(regex, n) or matches(regex, os.path.basename(n))]
        if hits:
            problems.append("suppression '%s' would match our own %s" % (template, hits[0]))
    return problems


TRACER_CRASH = "LeakSanitizer has encountered a fatal error"


def run_once(command, environment):
    result = subprocess.run(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            timeout=900)
    return result.returncode, result.stderr.decode(errors="replace")


def test_names(program, environment):
    listing = subprocess.run([program, "--gtest_list_tests"], env=environment, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=300).stdout.decode(errors="replace")
    names, suite = [], ""
    for line in listing.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split()[0]
        else:
            names.append(suite + line.split()[0])
    return names


def run(program, environment):
    # LeakSanitizer's own tracer can crash at exit in a program that loads
    # many libraries and runs many tests, and then checks nothing. The
    # program's tests then run one to a process, as ctest runs them, so every
    # one of them is still checked.
    code, text = run_once([program], environment)
    if TRACER_CRASH not in text:
        return code, text
    code, texts = 0, []
    for name in test_names(program, environment):
        one_code, one_text = run_once([program, "--gtest_filter=" + name], environment)
        code = max(code, one_code)
        texts.append(one_text)
    return code, "\n".join(texts)


def check(build_dir, source_dir, jobs):
    supp = os.path.join(source_dir, "tests", "sanitizer", "lsan.supp")
    templates = read_templates(supp)
    ours = Ours(build_dir, source_dir)
    bin_dir = os.path.join(build_dir, "bin")
    programs = sorted(os.path.join(bin_dir, p) for p in os.listdir(bin_dir) if p.endswith("_test"))
    if not programs:
        print("check_suppressions: no test programs in %s" % bin_dir)
        return 1

    base = dict(os.environ)
    base.setdefault("LP_NUM_THREADS", "4")
    configured = dict(base, LSAN_OPTIONS="print_suppressions=1")
    with tempfile.NamedTemporaryFile("w", suffix=".supp") as empty:
        bare = dict(base, LSAN_OPTIONS="suppressions=%s:print_suppressions=0:exitcode=0" % empty.name,
                    ASAN_OPTIONS="stack_trace_format='%s'" % FRAME_FORMAT)
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            first = list(pool.map(lambda p: run(p, configured), programs))
            second = list(pool.map(lambda p: run(p, bare), programs))

    problems = lint_templates(templates, build_dir, source_dir)
    used, reports = {}, []
    for program, (code, text) in zip(programs, first):
        if code != 0:
            problems.append("%s failed (exit %d) with the suppressions in place" % (os.path.basename(program), code))
        for template, (count, size) in parse_used(text).items():
            old = used.get(template, (0, 0))
            used[template] = (old[0] + count, old[1] + size)
    for program, (code, text) in zip(programs, second):
        reports += parse_reports(text)
    found, suppressed = judge(reports, templates, ours)
    problems += found

    print("check_suppressions: %d programs, %d templates, %d leak reports without suppressions"
          % (len(programs), len(templates), len(reports)))
    for template in templates:
        count, size = used.get(template, (0, 0))
        print("  %-20s used by LeakSanitizer %d times (%d bytes); matches %d of the bare run's reports"
              % (template, count, size, suppressed.get(template, 0)))
    for problem in problems:
        print("PROBLEM: " + problem)
    print("check_suppressions: %s" % ("FAILED" if problems else "passed"))
    return 1 if problems else 0


def self_test():
    """The checker must catch a template that matches our frame, and pass a
    leak that only a library of the driver explains."""
    ours = Ours("/build", "/src")
    mesa_leak = [("Direct", 56, [("/usr/lib/libasan.so.8", "calloc", "asan_malloc_linux.cpp"),
                                 ("/usr/lib/x86_64-linux-gnu/libgallium-23.so", "<null>", "<null>"),
                                 ("/build/lib/libVizcrop.so", "ImageRetriever::render", "/src/retriever/RenderPass.cpp")])]
    our_leak = [("Direct", 40, [("/usr/lib/libasan.so.8", "operator new", "asan_new_delete.cpp"),
                                ("/build/lib/libVizcrop.so", "ImageRetriever::render", "/src/retriever/RenderPass.cpp"),
                                ("/usr/lib/x86_64-linux-gnu/libgallium-23.so", "<null>", "<null>")])]
    checks = [
        (judge(mesa_leak, ["libgallium"], ours)[0], False, "a driver leak under a driver template"),
        (judge(mesa_leak, ["Vizcrop"], ours)[0], True, "a template naming our library"),
        (judge(mesa_leak, ["RenderPass"], ours)[0], True, "a template naming our source file"),
        (judge(mesa_leak, ["^Image*render$"], ours)[0], True, "a wildcard template on our function"),
        (judge(our_leak, ["libgallium"], ours)[0], True, "our allocation under a driver frame"),
        (judge(mesa_leak, [], ours)[0], True, "a leak with no template"),
    ]
    failed = [what for problems, expect, what in checks if bool(problems) != expect]
    if template_regex("^lib*so$").search("libfoo.so") is None or template_regex("gall").search("x") is not None:
        failed.append("template matching")
    report = parse_reports("Direct leak of 8 byte(s) in 1 object(s) allocated from:\n"
                           "    #0 0x1 |/m.so|f|/a.c|\n    #1 0x2 |<null>|<null>|<null>|\n\n")
    if report != [("Direct", 8, [("/m.so", "f", "/a.c"), ("<null>", "<null>", "<null>")])]:
        failed.append("report parsing")
    used = parse_used("Suppressions used:\n  count      bytes template\n      5        800 libgallium\n---\n")
    if used != {"libgallium": (5, 800)}:
        failed.append("table parsing")
    for what in failed:
        print("self-test FAILED: " + what)
    print("check_suppressions self-test: %s" % ("FAILED" if failed else "passed"))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?")
    parser.add_argument("source_dir", nargs="?")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.build_dir or not args.source_dir:
        parser.error("BUILD_DIR and SOURCE_DIR are needed")
    return check(args.build_dir, args.source_dir, args.jobs)


if __name__ == "__main__":
    sys.exit(main())
