"""Diagnostics: every error names the description file and line it comes from."""


class DescriptionError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: error: {message}")
        self.path = path
        self.line = line
        self.message = message


class Where:
    """A place in a description file."""

    __slots__ = ("path", "line")

    def __init__(self, path, line):
        self.path = path
        self.line = line

    def error(self, message):
        return DescriptionError(self.path, self.line, message)

    def __repr__(self):
        return f"{self.path}:{self.line}"
