"""The engine's rule for user column names, as scored test frames take it."""
from vennel._vennel import sanitize_names


def sanitize_column_names_test_frame(test_df):
    """Renames the frame's columns in place (each reserved separator becomes
    "_", repeats get "_" until new) and returns it."""
    names = [str(c) for c in test_df.columns]
    new = sanitize_names(names)
    if hasattr(test_df, "rename"):
        test_df.columns = new
    else:
        test_df.names = new
    return test_df
