// Python classes of the regression family: LinearRegression, TSF,
// LINEARREG_INTERCEPT, LinRegSlope and LinRegAngle.
#include "bindings/python/frame.hpp"
#include "indicators/trend/linear_regression.hpp"

namespace qx::py {

// The five differ only in their constructor, step and batch.
template <FixedString Cls, auto New, auto Update, auto Batch>
PyObject* regression_class(const char* signature) {
    // The `.template` keyword is required because the builder type depends on the template
    // parameter Cls. Without it, each `<` after a member name would parse as less-than. All five
    // classes get the same batch with no signature text, batch_fast, a period getter and a period
    // repr.
    return ClassDef<Cls, LinRegState>(signature)
        .template constructor<New>()
        .template update<Update>()
        .template batch<Batch>()
        .batch_fast()
        .template getter<&LinRegState::period>("period")
        .template repr_params<&LinRegState::period>()
        .build();
}

QX_CLASS(LinearRegression) {
    // All five classes default to period=14. Only the class name, signature text and three
    // function pointers change.
    return regression_class<"LinearRegression", &linear_regression_state_new, &linear_regression_update,
                            &linear_regression_batch>("LinearRegression(period=14)");
}

QX_CLASS(LinRegSlope) {
    // LinRegSlope, LINEARREG_INTERCEPT and TSF bind functions named with _state_update, while
    // LinearRegression and LinRegAngle bind ones named with _update. Each pointer must match the
    // slot regression_class expects.
    return regression_class<"LinRegSlope", &linreg_slope_state_new, &linreg_slope_state_update,
                            &linreg_slope_batch>("LinRegSlope(period=14)");
}

QX_CLASS(LinRegAngle) {
    return regression_class<"LinRegAngle", &linreg_angle_state_new, &linreg_angle_update, &linreg_angle_batch>(
        "LinRegAngle(period=14)");
}

QX_CLASS(LINEARREG_INTERCEPT) {
    return regression_class<"LINEARREG_INTERCEPT", &linreg_intercept_state_new, &linreg_intercept_state_update,
                            &linreg_intercept_batch>("LINEARREG_INTERCEPT(period=14)");
}

QX_CLASS(TSF) {
    // TSF goes through the same regression_class, so it gets the same LinRegState period property
    // as the other four.
    return regression_class<"TSF", &tsf_state_new, &tsf_state_update, &tsf_batch>("TSF(period=14)");
}

}  // namespace qx::py
