# Helpers of the Zem batch workflow (workflows/Snakefile): the check of the
# settings, the input files, the groups of the t map, the switched steps'
# outputs and the resources of a job. Included by the Snakefile before any
# rule.

import fnmatch
import os
import sys

import jsonschema
import yaml


def _setting_name(path):
    return ".".join(str(p) for p in path) if path else "the settings"


def _kind(value):
    if value is None:
        return "empty"
    if isinstance(value, bool):
        return "a yes/no value"
    if isinstance(value, int):
        return "a whole number"
    if isinstance(value, float):
        return "a number"
    if isinstance(value, str):
        return "a text"
    if isinstance(value, dict):
        return "a mapping"
    if isinstance(value, list):
        return "a list"
    return type(value).__name__


_TYPE_WORDS = {
    "object": "a mapping of settings",
    "array": "a list",
    "string": "a text",
    "number": "a number",
    "integer": "a whole number",
    "boolean": "true or false",
    "null": "empty",
}


def config_problem(error):
    """One sentence for a jsonschema validation error of the settings."""
    where = _setting_name(list(error.absolute_path))
    value = error.instance
    v = error.validator
    if v == "additionalProperties" and isinstance(value, dict):
        known = sorted(error.schema.get("properties", {}))
        unknown = sorted(k for k in value if k not in known)
        if isinstance(error.schema.get("additionalProperties"), dict):
            return f"setting {where}: {error.message}."
        place = f"in {where}" if error.absolute_path else "at the top level"
        return (f"unknown setting {', '.join(repr(k) for k in unknown)} {place}; "
                f"known settings there: {', '.join(known)}.")
    if v == "type":
        wanted = error.validator_value
        wanted = wanted if isinstance(wanted, list) else [wanted]
        words = " or ".join(_TYPE_WORDS.get(w, w) for w in wanted)
        return f"setting {where} must be {words}, not {value!r} ({_kind(value)})."
    if v == "enum":
        return (f"setting {where} must be one of {', '.join(map(str, error.validator_value))}, "
                f"not {value!r}.")
    bounds = {
        "minimum": "at least", "maximum": "at most",
        "exclusiveMinimum": "above", "exclusiveMaximum": "below",
    }
    if v in bounds:
        return f"setting {where} must be {bounds[v]} {error.validator_value}, not {value!r}."
    if v == "required":
        return f"setting {where} lacks {error.message.split(' ')[0]}."
    if v == "multipleOf":
        return f"setting {where} must be a multiple of {error.validator_value}, not {value!r}."
    if v == "minItems":
        return f"setting {where} must list at least {error.validator_value} item(s)."
    if v == "minLength":
        return f"setting {where} must not be empty."
    if v == "pattern":
        return f"setting {where}: {value!r} is not of the form {error.validator_value}."
    return f"setting {where}: {error.message}."


def _fill(settings, defaults):
    for key, value in defaults.items():
        if key not in settings:
            settings[key] = value
        elif isinstance(value, dict) and isinstance(settings[key], dict):
            _fill(settings[key], value)


def fill_defaults(settings, defaults_file):
    """Fills in the settings the user left out from the defaults file. The
    user's values win; a value of the wrong kind is kept for the check to
    refuse (Snakemake's own configfile merge ends in a TypeError when, say,
    --config bilateral=3 meets the mapping of the defaults)."""
    with open(defaults_file) as f:
        defaults = yaml.safe_load(f) or {}
    _fill(settings, defaults)


_YES = ("true", "yes", "on", "1")
_NO = ("false", "no", "off", "0")


def normalise_switches(settings, keys):
    """Yes/no settings given on the command line (--config montage=false
    arrives as the text 'false', montage=0 as a number, and inside
    --config ctf='{enabled: yes}' every value is text) become true or false;
    anything else is left for the schema to refuse. A key may name a
    setting of a block: "ctf.enabled"."""
    for path in keys:
        *blocks, key = path.split(".")
        block = settings
        for b in blocks:
            block = block.get(b) if isinstance(block, dict) else None
        if not isinstance(block, dict):
            continue
        value = block.get(key)
        if isinstance(value, (str, int)) and not isinstance(value, bool):
            word = str(value).strip().lower()
            if word in _YES:
                block[key] = True
            elif word in _NO:
                block[key] = False


def check_config(settings, schema_file):
    """Refuses settings that do not fit the schema, with one sentence."""
    with open(schema_file) as f:
        schema = yaml.safe_load(f)
    validator = jsonschema.Draft7Validator(schema)
    errors = sorted(validator.iter_errors(settings), key=lambda e: list(e.absolute_path))
    if errors:
        raise WorkflowError(f"workflow settings: {config_problem(errors[0])}")
    # What the schema cannot say: the CTF fit's band runs from low to high.
    ctf = settings.get("ctf") or {}
    low, high = ctf.get("low_resolution"), ctf.get("high_resolution")
    if low is not None and high is not None and not high < low:
        raise WorkflowError(f"workflow settings: setting ctf.high_resolution must be below "
                            f"ctf.low_resolution ({low}), not {high!r}.")


def find_inputs(folder, extensions):
    """Input files by name (the file name without its extension)."""
    if not os.path.isdir(folder):
        raise WorkflowError(f"input_dir {folder} is not a folder")
    found = {}
    for entry in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(entry)
        if ext in extensions and os.path.isfile(os.path.join(folder, entry)):
            if "\n" in entry:
                raise WorkflowError(f"input file name with a line break: {entry!r}")
            if stem in found:
                raise WorkflowError(f"two input files are named {stem}: {found[stem]} and {entry}")
            found[stem] = os.path.join(folder, entry)
    return found


def group_members(groups, names):
    """The members of the two groups of the t map, checked."""
    if groups and len(groups) != 2:
        raise WorkflowError("groups: declare exactly two groups (name: pattern)")
    members = {g: [n for n in names if fnmatch.fnmatchcase(n, p)] for g, p in groups.items()}
    for g, m in members.items():
        if not m:
            raise WorkflowError(f"group {g}: no input file matches {groups[g]}")
    if groups:
        both = set.intersection(*(set(m) for m in members.values()))
        if both:
            raise WorkflowError(f"groups: {', '.join(sorted(both))} in both groups")
    return members


def memory(rule_name):
    """Memory in MB for one job: base + factor x the input files' size, with
    factors measured on a Release build (workflows/README.md); a Slurm
    profile may set fixed numbers instead."""
    setting = config["memory"][rule_name]

    def mem_mb(wildcards, input):
        return int(setting["base_mb"] + setting["factor"] * input.size_mb + 0.5)

    return mem_mb


def runtime(rule_name):
    return config["runtime_min"][rule_name]


def setting_on_in(settings, key, default):
    """A yes/no setting of a block of settings (checked by the schema)."""
    value = settings.get(key, default)
    return default if value is None else bool(value)


def setting_on(key, default):
    """A yes/no setting at the top level (checked by the schema)."""
    return setting_on_in(config, key, default)


def put_tools_on_path(folder):
    """Puts the tools' folder first on PATH (nothing when empty)."""
    if folder:
        current = os.environ["PATH"]
        os.environ["PATH"] = f"{os.path.abspath(folder)}{os.pathsep}{current}"


def image_of(wildcards):
    return IMAGES[wildcards.name]


def aggregate_outputs():
    outputs = []
    if setting_on("montage", True):
        outputs += [f"{OUT}/montage.png"]
    if GROUPS:
        outputs += [f"{OUT}/ttest/t.png", f"{OUT}/ttest/p.png"]
    if CTF_ON:
        outputs += [f"{OUT}/ctf/all.tsv"]
    return outputs


def ctf_outputs():
    """The CTF results of every input the report shows (none when off)."""
    if not CTF_ON:
        return []
    return [f"{OUT}/ctf/{name}.{ext}" for name in NAMES for ext in ("tsv", "png", "svg")]


def montage_columns(wildcards, input):
    """Tiles per row: the setting, or about the square root of the count."""
    return config.get("montage_columns") or max(1, int(len(input.image_files) ** 0.5 + 0.999))


def shell_commands(rule_names):
    """The shell command of each named rule, as written in the Snakefile."""
    commands = {}
    for r in workflow.rules:
        if r.name in rule_names and r.shellcmd:
            commands[r.name] = " ".join(r.shellcmd.split())
    return commands


def write_report_after_failure(settings):
    """After a run with failed jobs: the report rule cannot run (its inputs
    are missing), so the same report is written here, listing the failed
    inputs with their messages."""
    if not setting_on("report", True):
        return
    sys.path.insert(0, os.path.join(workflow.basedir, "scripts"))
    import zem_report

    target = f"{OUT}/report.html"
    try:
        os.makedirs(OUT, exist_ok=True)
        _, failed = zem_report.write(target, NAMES, IMAGES, OUT, groups=GROUPS,
                                     commands=shell_commands(REPORTED_RULES),
                                     settings=settings,
                                     inline_mb=config.get("report_inline_mb", 100),
                                     ctf=CTF_ON, after_failure=True)
        logger.info(f"Report of this run with {len(failed)} failed inputs: {target}")
    except OSError as e:
        logger.error(f"could not write {target}: {e}")
