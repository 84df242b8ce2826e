namespace py $$module_hash

/**
 * One row of input values, a field per input column (all optional):
$$row_struct_doc
 */
struct Row {
$$row_struct
}

service ScoringService {
  string get_hash(),
  $$score_type score(1: Row row, 2: bool output_margin, 3: bool pred_contribs),
  list<$$score_type> score_batch(1: list<Row> rows, 2: bool output_margin, 3: bool pred_contribs),
  list<string> get_column_names(),
  list<string> get_prediction_column_names(1: bool output_margin, 2: bool pred_contribs),
  list<string> get_target_labels(),
}
