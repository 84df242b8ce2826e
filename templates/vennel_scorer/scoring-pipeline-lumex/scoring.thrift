namespace py $$module_hash

/**
 * One row of the K-LIME model's input values (all optional):
$$row_struct_doc
 */
struct Row {
$$row_struct
}

service ScoringService {
  string get_hash(),
  $$score_type score_reason_codes(1: Row row),
  list<$$score_type> score_reason_codes_batch(1: list<Row> rows),
  list<string> get_column_names(),
  list<string> get_reason_code_names(),
}
