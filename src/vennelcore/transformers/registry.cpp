// Every transformer class, and every target step, registered for loading
// under its class name. The catalogue's check verifies that each row is here.
#include "vennelcore/storage/serialization.h"
#include "vennelcore/transformers/calc_features.h"
#include "vennelcore/transformers/cluster_id.h"
#include "vennelcore/transformers/cluster_te.h"
#include "vennelcore/transformers/feature_union.h"
#include "vennelcore/transformers/filter.h"
#include "vennelcore/transformers/frequent.h"
#include "vennelcore/transformers/helpers.h"
#include "vennelcore/transformers/num_to_cat_te.h"
#include "vennelcore/transformers/numeric_round.h"
#include "vennelcore/transformers/pipeline_wrapper.h"
#include "vennelcore/transformers/rare_category.h"
#include "vennelcore/transformers/target.h"
#include "vennelcore/transformers/target_encode.h"
#include "vennelcore/transformers/tervik.h"
#include "vennelcore/transformers/text_cluster_te.h"

VZ_REGISTER_TYPE(vennelcore::transformers::PipelineWrapper, "PipelineWrapper")
VZ_REGISTER_TYPE(vennelcore::transformers::toVector, "toVector")
VZ_REGISTER_TYPE(vennelcore::transformers::DenseTransformer, "DenseTransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::ExpandTransformer, "ExpandTransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::NanReplace, "NanReplace")
VZ_REGISTER_TYPE(vennelcore::transformers::SequentialFeatureUnion, "SequentialFeatureUnion")
VZ_REGISTER_TYPE(vennelcore::transformers::TervikTransform, "TervikTransform")
VZ_REGISTER_TYPE(vennelcore::transformers::FilterTransformer, "FilterTransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::FrequentTransformer, "FrequentTransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::NumericRoundTransformer, "NumericRoundTransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::CalcFeaturesTransformer, "CalcFeaturesTransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::LabelEncoder, "LabelEncoder")
VZ_REGISTER_TYPE(vennelcore::transformers::CVTargetEncodeF, "CVTargetEncodeF")
VZ_REGISTER_TYPE(vennelcore::transformers::CVTargetEncodeDT, "CVTargetEncodeDT")
VZ_REGISTER_TYPE(vennelcore::transformers::NumToCatTETransformer, "NumToCatTETransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::NumCatTETransformer, "NumCatTETransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::ClusterIdTransformer, "ClusterIdTransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::ClusterTETransformer, "ClusterTETransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::TextClustTETransformer, "TextClustTETransformer")
VZ_REGISTER_TYPE(vennelcore::transformers::UnfreqCategoryReplaceTransformer,
                 "UnfreqCategoryReplaceTransformer")

VZ_CLASS_VERSION(vennelcore::transformers::Transformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::FrameTransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::FeatureUnion, 1)
VZ_CLASS_VERSION(vennelcore::transformers::TargetStep, 1)
VZ_CLASS_VERSION(vennelcore::transformers::PipelineWrapper, 1)
VZ_CLASS_VERSION(vennelcore::transformers::toVector, 1)
VZ_CLASS_VERSION(vennelcore::transformers::DenseTransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::ExpandTransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::NanReplace, 1)
VZ_CLASS_VERSION(vennelcore::transformers::SequentialFeatureUnion, 1)
VZ_CLASS_VERSION(vennelcore::transformers::TervikTransform, 1)
VZ_CLASS_VERSION(vennelcore::transformers::FilterTransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::FrequentTransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::NumericRoundTransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::CalcFeaturesTransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::LabelEncoder, 1)
VZ_CLASS_VERSION(vennelcore::transformers::CVTargetEncodeF, 1)
VZ_CLASS_VERSION(vennelcore::transformers::CVTargetEncodeDT, 1)
VZ_CLASS_VERSION(vennelcore::transformers::UnfreqCategoryReplaceTransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::NumToCatTETransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::EqualBinTransformerEx, 1)
VZ_CLASS_VERSION(vennelcore::transformers::NumCatTETransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::ClusterIdTransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::ClusterTETransformer, 1)
VZ_CLASS_VERSION(vennelcore::transformers::TextClustTETransformer, 1)
