#!/usr/bin/env python3
"""Writes qlumen's manual page and its bash completion from the tool itself.

    make-docs.py --qlumen BIN --readme README.md --man qlumen.1 --completion qlumen.bash

Everything comes from the built tool: the subcommands, their options and
notes from each `--help` (the same option definitions the tool parses with),
the preset names from `qlumen presets`, the version from `--version`. Only the
example session is the README's, so the manual shows the one the README does.
Neither file can drift from the tool it describes.
"""
import argparse
import re
import subprocess
import sys
from dataclasses import dataclass, field

# An option's value is one of these words when its placeholder lists them
# in lower case ("music|voice"); upper-case placeholders name a kind of value.
CHOICES = re.compile(r"^[a-z0-9][a-z0-9-]*(\|[a-z0-9][a-z0-9-]*)+$")
# Placeholders whose values are names in the file system.
FILE_VALUES = {"FILE", "FILES", "INPUT", "OUTPUT", "PATH", "FOLDER|PATTERN"}
DIRECTORY_VALUES = {"DIR", "FOLDER"}


@dataclass
class Entry:
    flags: list  # "-o", "--output"; a positional's name
    value: str  # the placeholder, "" for a flag
    description: str


@dataclass
class Command:
    name: str
    summary: str = ""
    usage: str = ""
    positionals: list = field(default_factory=list)
    options: list = field(default_factory=list)
    subcommands: list = field(default_factory=list)
    notes: list = field(default_factory=list)  # paragraphs
    exit_status: str = ""


def run(qlumen, *arguments, expect=(0,)):
    done = subprocess.run([qlumen, *arguments], capture_output=True, text=True)
    if done.returncode not in expect:
        sys.exit(f"make-docs: '{' '.join([qlumen, *arguments])}' exited {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def parse_entries(lines):
    """The two-column list of a help section, continuation lines joined."""
    entries = []
    for line in lines:
        if re.match(r"^ {20,}\S", line) and entries:
            entries[-1][1] = (entries[-1][1] + " " + line.strip()).strip()
            continue
        parts = re.split(r"\s{2,}", line.strip(), maxsplit=1)
        entries.append([parts[0], parts[1] if len(parts) > 1 else ""])
    return entries


def parse_help(name, text):
    command = Command(name)
    lines = text.rstrip("\n").split("\n")
    command.summary = lines[0].strip()
    section, body, footer = None, {}, []
    for line in lines[1:]:
        if line.startswith("Usage:"):
            command.usage = line[len("Usage:"):].strip()
            section = None
        elif re.match(r"^(Positionals|Options|Subcommands):$", line):
            section = line[:-1]
            body[section] = []
        elif not line.strip():
            if section and body.get(section):
                section = "footer"
        elif section == "footer":
            footer.append(line)
        elif section:
            body[section].append(line)
        else:
            footer.append(line)
    for entry_name, description in parse_entries(body.get("Positionals", [])):
        words = entry_name.split()
        repeated = "..." if "..." in words else ""
        command.positionals.append(Entry([words[0] + repeated], "", description))
    for entry_name, description in parse_entries(body.get("Options", [])):
        flag_text, _, rest = entry_name.partition(" ")
        value = rest.split(" Excludes:")[0].split(" Needs:")[0].strip()
        if value.startswith("Excludes:"):
            value = ""
        command.options.append(Entry(flag_text.split(","), value, description))
    for entry_name, description in parse_entries(body.get("Subcommands", [])):
        command.subcommands.append((entry_name, description))
    # The notes: paragraphs start at the margin and continue indented.
    paragraph = []
    for line in footer + [""]:
        if (not line.strip() or not line.startswith(" ")) and paragraph:
            command.notes.append(paragraph)
            paragraph = []
        if line.strip():
            paragraph.append(line)
    for note in list(command.notes):
        if note[0].startswith("Exit status:"):
            command.exit_status = " ".join(line.strip() for line in note)[len("Exit status:"):].strip()
            command.notes.remove(note)
    return command


def read_commands(qlumen):
    # The bare command prints its usage and exits 2, as for any usage error.
    top = parse_help("qlumen", run(qlumen, "--help"))
    commands = [parse_help(name, run(qlumen, name, "--help")) for name, _ in top.subcommands]
    return top, commands


def read_presets(qlumen):
    names = []
    for line in run(qlumen, "presets").splitlines():
        match = re.match(r"^\s*\d+\s+(.+?)\s+Q-lumen3D=", line)
        if match:
            names.append(match.group(1))
    if len(names) != 11:
        sys.exit(f"make-docs: 'qlumen presets' listed {len(names)} presets, not 11")
    return names


def readme_session(readme):
    text = open(readme, encoding="utf-8").read()
    match = re.search(r"A short session:\s*```console\n(.*?)```", text, re.S)
    if not match:
        sys.exit("make-docs: the README has no 'A short session:' console block")
    return match.group(1).rstrip("\n").split("\n")


# --- the manual page ---------------------------------------------------------

def roff(text):
    """Plain text as roff: backslashes and hyphens escaped, no line taken for a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def roff_entry(entry):
    flags = ", ".join(f"\\fB{roff(flag)}\\fR" for flag in entry.flags)
    value = f" \\fI{roff(entry.value)}\\fR" if entry.value else ""
    return f".TP\n{flags}{value}\n{roff(entry.description)}\n"


# A row of a table inside a note: an option and what it does, apart by a gap.
NOTE_ROW = re.compile(r"^\s+(-\S*(?: [A-Z]+)?)\s{2,}(\S.*)$")


def roff_note(lines):
    """A note paragraph; its aligned rows of options stay rows."""
    out, text = [".PP\n"], []
    for line in lines:
        row = NOTE_ROW.match(line)
        if row:
            if text:
                out.append(roff(" ".join(text)) + "\n")
                text = []
            out.append(f".TP 16\n\\fB{roff(row.group(1))}\\fR\n{roff(row.group(2))}\n")
        else:
            if out[-1].startswith(".TP") and not text:
                out.append(".PP\n")
            text.append(line.strip())
    if text:
        out.append(roff(" ".join(text)) + "\n")
    return "".join(out)


def manual(top, commands, version, session):
    out = [f'.TH QLUMEN 1 "" "{roff(version)}" "User Commands"\n',
           ".SH NAME\n", f"qlumen \\- {roff(top.summary.split(': ', 1)[-1])}\n",
           ".SH SYNOPSIS\n"]
    for command in commands:
        out.append(f".B qlumen {roff(command.name)}\n")
        out.append(f"{roff(command.usage.split(command.name, 1)[-1].strip())}\n.br\n")
    out.append(".B qlumen \\-\\-version\n")
    out.append(".SH DESCRIPTION\n")
    out.append(f"\\fBqlumen\\fR is {roff(top.summary.split(': ', 1)[-1])}: it renders sound files through\n"
               "the enhancer, lists its presets, measures files and the presets' responses.\n"
               "Each subcommand follows with the options its \\fB\\-\\-help\\fR prints.\n")
    out.append(".SH COMMANDS\n")
    for command in commands:
        out.append(f'.SS "{roff(command.name)}"\n{roff(command.summary)}.\n')
        out.append(f".PP\nUsage: \\fBqlumen {roff(command.name)}\\fR {roff(command.usage.split(command.name, 1)[-1].strip())}\n")
        for entry in command.positionals:
            out.append(roff_entry(entry))
        for entry in command.options:
            out.append(roff_entry(entry))
        for note in command.notes:
            out.append(roff_note(note))
    out.append(".SH EXIT STATUS\n")
    for command in commands:
        if command.exit_status:
            out.append(f".TP\n\\fB{roff(command.name)}\\fR\n{roff(command.exit_status)}\n")
    out.append(".SH EXAMPLES\n.nf\n.RS 4\n")
    out.extend(roff(line) + "\n" for line in session)
    out.append(".RE\n.fi\n")
    out.append(".SH SEE ALSO\n\\fBsox\\fR(1), \\fBlv2apply\\fR(1), \\fBpipewire\\fR(1)\n")
    return "".join(out)


# --- bash completion ---------------------------------------------------------

def shell_words(words):
    return " ".join(words)


def completion(commands, presets):
    out = ["# bash completion for qlumen: subcommands, their options and the values\n",
           "# those options take (preset names, enumerated words, files).\n",
           "# Generated from the tool's own help; do not edit.\n\n",
           "_qlumen() {\n",
           "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n",
           "  local command= i\n",
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n",
           "    case ${COMP_WORDS[i]} in\n",
           f"      {'|'.join(c.name for c in commands)}) command=${{COMP_WORDS[i]}}; break ;;\n",
           "    esac\n",
           "  done\n",
           "  if [ -z \"$command\" ]; then\n",
           f"    COMPREPLY=($(compgen -W '{shell_words([c.name for c in commands] + ['--help', '--version'])}' -- \"$cur\"))\n",
           "    return\n",
           "  fi\n",
           "  local IFS=$'\\n'\n",
           "  case $command:$prev in\n"]
    preset_words = "\n".join(presets + [str(i) for i in range(len(presets))])
    for command in commands:
        for entry in command.options:
            if not entry.value:
                continue
            patterns = "|".join(f"{command.name}:{flag}" for flag in entry.flags)
            if entry.flags[-1] == "--preset":
                out.append(f"    {patterns})\n")
                out.append(f"      local presets=$'{preset_words.replace(chr(10), chr(92) + 'n')}' name\n")
                out.append("      COMPREPLY=()\n")
                out.append("      for name in $(compgen -W \"$presets\" -- \"${cur//\\\\/}\"); do\n")
                out.append("        COMPREPLY+=(\"$(printf '%q' \"$name\")\")\n")
                out.append("      done\n      return ;;\n")
            elif CHOICES.match(entry.value):
                words = entry.value.replace("|", "\\n")
                out.append(f"    {patterns}) COMPREPLY=($(compgen -W $'{words}' -- \"$cur\")); return ;;\n")
            elif entry.value in DIRECTORY_VALUES:
                out.append(f"    {patterns}) compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n")
            elif entry.value in FILE_VALUES:
                out.append(f"    {patterns}) compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n")
            else:
                out.append(f"    {patterns}) return ;;\n")
    out.append("  esac\n")
    out.append("  case $cur in\n")
    out.append("    -*)\n")
    out.append("      case $command in\n")
    for command in commands:
        flags = [flag for entry in command.options for flag in entry.flags if flag.startswith("--")]
        words = "\\n".join(flags)
        out.append(f"        {command.name}) COMPREPLY=($(compgen -W $'{words}' -- \"$cur\")) ;;\n")
    out.append("      esac ;;\n")
    out.append("    *)\n")
    file_commands = [c.name for c in commands if c.positionals]
    if file_commands:
        out.append("      case $command in\n")
        out.append(f"        {'|'.join(file_commands)}) compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n")
        out.append("      esac ;;\n")
    else:
        out.append("      ;;\n")
    out.append("  esac\n")
    out.append("}\n")
    out.append("complete -F _qlumen qlumen\n")
    return "".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qlumen", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--completion", required=True)
    arguments = parser.parse_args()

    top, commands = read_commands(arguments.qlumen)
    version = run(arguments.qlumen, "--version").split(" (")[0].strip()
    with open(arguments.man, "w", encoding="utf-8") as out:
        out.write(manual(top, commands, version, readme_session(arguments.readme)))
    with open(arguments.completion, "w", encoding="utf-8") as out:
        out.write(completion(commands, read_presets(arguments.qlumen)))


if __name__ == "__main__":
    main()
